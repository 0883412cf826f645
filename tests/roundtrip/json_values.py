"""JSON texts read by Python's json (a black box) into values that compare
as the round trip promises, per number mode.

A value is built from json.loads with hooks: numbers become ("#", key)
where the key is what the mode keeps (source: the text; shortest: the
double; fixed16: the 16-digit rounding of the double), objects become
("{", ((key, value), ...)).  The text that went in is read as Velmora's
reader keeps it (`given`): keys unique, the last of a repeated key, in
ascending byte order.  The text that came back is read as it stands, so
its order and any repeated key show.
"""

import decimal
import json

_WIDE = decimal.Context(prec=1000)


class Unreadable(ValueError):
    """Python's json refuses the text (or it holds NaN or Infinity)."""


def _refuse_constant(name):
    raise Unreadable("not standard JSON: " + name)


def _fixed16(text):
    return str(decimal.Decimal("%.15e" % float(text)).normalize(_WIDE))


def _number(mode, given):
    if mode == "source":
        return lambda text: ("#", text)
    if mode == "shortest":
        return lambda text: ("#", repr(float(text)))
    if given:
        return lambda text: ("#", _fixed16(text))
    return lambda text: ("#", str(decimal.Decimal(text).normalize(_WIDE)))


def _key_bytes(pair):
    return pair[0].encode("utf-8", "surrogatepass")


def _kept_members(pairs):
    return ("{", tuple(sorted(dict(pairs).items(), key=_key_bytes)))


def _members(pairs):
    return ("{", tuple(pairs))


def read(text, mode, given, raw_controls=False):
    """The value of `text` (bytes or str).  `given`: the text that went in,
    read as Velmora's reader keeps it; else the text that came back, as it
    stands.  `raw_controls`: control characters may stand raw in strings."""
    try:
        return json.loads(text, parse_float=_number(mode, given), parse_int=_number(mode, given),
                          parse_constant=_refuse_constant, object_pairs_hook=_kept_members if given else _members,
                          strict=not raw_controls)
    except (ValueError, UnicodeDecodeError, RecursionError) as error:
        raise Unreadable(str(error)) from None


def first_difference(expected, found, path="$"):
    """Where two values part first, as a path and the two values there;
    None when they are equal."""
    if expected == found:
        return None
    kinds = (type(expected), type(found))
    if kinds == (tuple, tuple) and expected[0] == found[0] == "{":
        for (key, value), (other_key, other_value) in zip(expected[1], found[1]):
            if key != other_key:
                return "%s: key %r where %r was expected" % (path, other_key, key)
            difference = first_difference(value, other_value, "%s[%r]" % (path, key))
            if difference:
                return difference
        return "%s: %d members where %d were expected" % (path, len(found[1]), len(expected[1]))
    if kinds == (list, list):
        for index, (value, other_value) in enumerate(zip(expected, found)):
            difference = first_difference(value, other_value, "%s[%d]" % (path, index))
            if difference:
                return difference
        return "%s: %d items where %d were expected" % (path, len(found), len(expected))
    return "%s: %s where %s was expected" % (path, _shown(found), _shown(expected))


def _shown(value):
    text = repr(value)
    return text if len(text) <= 120 else text[:117] + "..."
