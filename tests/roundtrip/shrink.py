"""Makes a failing JSON text small: the smallest text found, by dropping
members and items, lifting a container's child into its place and cutting
strings, on which `fails` still holds.  For reproducers, not for the
property itself."""

import json


class _Number(str):
    """A number kept as its text."""


def _tree(text, raw_controls):
    return json.loads(text, parse_float=_Number, parse_int=_Number, object_pairs_hook=lambda pairs: ("{", pairs),
                      strict=not raw_controls)


def _string(value):
    # ASCII escapes where a surrogate stands alone: UTF-8 has no form for it.
    try:
        value.encode("utf-8")
        return json.dumps(value, ensure_ascii=False)
    except UnicodeEncodeError:
        return json.dumps(value)


def text_of(tree):
    """Compact JSON of a tree from _tree (no deep recursion is expected:
    reproducers are small)."""
    if isinstance(tree, _Number):
        return str(tree)
    if isinstance(tree, str):
        return _string(tree)
    if isinstance(tree, tuple):
        return "{" + ",".join(_string(key) + ":" + text_of(value) for key, value in tree[1]) + "}"
    if isinstance(tree, list):
        return "[" + ",".join(text_of(item) for item in tree) + "]"
    return json.dumps(tree)


def _smaller(tree):
    """Trees one step smaller than `tree`, the biggest steps first."""
    if isinstance(tree, tuple) or isinstance(tree, list):
        children = tree[1] if isinstance(tree, tuple) else tree
        rebuild = (lambda items: ("{", items)) if isinstance(tree, tuple) else list
        n = len(children)
        for size in (n // 2, 1):
            for start in range(0, n, max(size, 1)):
                if size:
                    yield rebuild(children[:start] + children[start + size:])
        for index, child in enumerate(children):
            value = child[1] if isinstance(tree, tuple) else child
            for smaller in _smaller(value):
                replaced = (child[0], smaller) if isinstance(tree, tuple) else smaller
                yield rebuild(children[:index] + [replaced] + children[index + 1:])
        if isinstance(tree, tuple):
            for index, (key, value) in enumerate(children):
                if len(key) > 1:
                    yield rebuild(children[:index] + [(key[: len(key) // 2], value)] + children[index + 1:])
    elif isinstance(tree, str) and not isinstance(tree, _Number) and len(tree) > 1:
        yield tree[: len(tree) // 2]
        yield tree[len(tree) // 2:]


def shrink(text, raw_controls, fails, rounds=2000):
    """The smallest text found that still fails (bytes)."""
    tree = _tree(text, raw_controls)
    for _ in range(rounds):
        for smaller in _smaller(tree):
            candidate = text_of(smaller).encode("utf-8", "surrogatepass")
            if fails(candidate):
                tree = smaller
                break
        else:
            break
    return text_of(tree).encode("utf-8", "surrogatepass")
