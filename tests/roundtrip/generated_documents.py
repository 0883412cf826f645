"""Standard JSON texts made at random from a seed, for the round trip:
every value kind, nesting, long strings with every byte, every escape in
keys and strings, empty and blank keys and strings, numbers of every form,
repeated keys, blanks of every kind between tokens.

Each text is written by the writer here, not by json.dumps, so that it
holds the forms a writer may choose: escapes for characters that need none,
\\u escapes in either case, surrogate pairs, raw and escaped control
characters, exponents with leading zeros.  A document may hold what XML
cannot carry (control characters, U+FFFE, lone surrogates): the round trip
leaves those out by their warnings.  A NUL is always escaped: raw, it would
end the text.
"""

import random

# Characters where UTF-8 or the XML text changes its shape.
_EDGES = ["\u0080", "\u00a0", "\u00ff", "\u0100", "\u07ff", "\u0800", "\u0085", "\u2028", "\u2029", "\ud7ff",
          "\ue000", "\ufeff", "\ufffc", "\ufffd", "\U00010000", "\U0001f600", "\U0010ffff", "é", "€", "中"]
_MARKUP = ["<", ">", "&", "&amp;", "&lt;", "&#1;", "&#x41;", "]]>", "<![CDATA[x]]>", "<!--", "-->", "<?pi x?>",
           "'", '"', "\\", "/", "</json:string>", "<json:null/>", "xmlns", ":", "son=", "\\u0041"]
_BLANKS = " \t\n\r"
_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "/": "\\/", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
                  "\t": "\\t"}
# What only a warning lets through: controls XML 1.0 has no room for,
# its two noncharacters, a surrogate without its other half.
_UNCARRIED = ["\x00", "\x01", "\x08", "\x0b", "\x0c", "\x1a", "\x1f", "\ufffe", "\uffff", "\ud800", "\udfff"]
# Keys the dialects treat apart: names of their own attributes, prefixes,
# a leading digit (not a name in `named` and `jelement-value`).
_KEYS = ["", " ", "\t", "\n", "\r\n", "a", "b", "A", "z", "key", "xmlns:x", "xsi:type", "type", "name",
         "json:string", "n:k", "a:b:c", ":", "-x", ".x", "_x", "a b", "a\"b", "a\\b", "a/b", "<k>", "a&b", "a'b",
         "\x01", "\x1f", "\b\f", "k\u0000", "é", "€uro", "\U0001f600", "\u2028"]
# Keys that `named` or `jelement-value` cannot write, rarer: one refuses the
# whole document in that dialect.
_REFUSED_KEYS = ["1a", "0", "son", "xmlns"]
_LONG_LENGTHS = [4095, 4096, 4097, 65535, 65536, 65537]


class Writer:
    """One document's text, written token by token with random choices."""

    def __init__(self, rng, raw_controls):
        self.rng = rng
        self.raw_controls = raw_controls
        self.parts = []

    def blank(self):
        if self.rng.random() < 0.8:
            return
        self.parts.append(self.rng.choice([" ", "\t", "\n", "\r\n", "\r", "  \n\t", " \r\n "]))

    def string(self, text):
        if len(text) > 256:
            return self._long_string(text)
        rng = self.rng
        out = ['"']
        for ch in text:
            code = ord(ch)
            if ch in _SHORT_ESCAPES and (ch in '"\\' or code < 0x20 and not self.raw_controls or rng.random() < 0.5):
                out.append(_SHORT_ESCAPES[ch] if rng.random() < 0.7 or ch == "/" else self._unicode(code))
            elif code < 0x20 and (not self.raw_controls or code == 0 or rng.random() < 0.5):
                out.append(self._unicode(code))
            elif 0xD800 <= code <= 0xDFFF:
                out.append(self._unicode(code))
            elif code > 0xFFFF and rng.random() < 0.3:
                code -= 0x10000
                out.append(self._unicode(0xD800 + (code >> 10)) + self._unicode(0xDC00 + (code & 0x3FF)))
            elif rng.random() < 0.05:
                out.append(self._unicode(code) if code <= 0xFFFF else ch)
            else:
                out.append(ch)
        out.append('"')
        self.parts.append("".join(out))

    def _long_string(self, text):
        """A long string with one choice a character (the choices a
        character would take most of a run's time): what must be escaped
        is, each the same way throughout, the rest raw."""
        table = {}
        for ch in set(text):
            code = ord(ch)
            if ch in '"\\' or code < 0x20 and (not self.raw_controls or code == 0) or 0xD800 <= code <= 0xDFFF:
                short = ch in _SHORT_ESCAPES and self.rng.random() < 0.7
                table[code] = _SHORT_ESCAPES[ch] if short else self._unicode(code)
        # Joined, not str.translate: its output grows by reallocation, which
        # under the address sanitizer's allocator copies megabytes each time.
        self.parts.append('"' + "".join([table.get(ord(ch), ch) for ch in text]) + '"')

    def _unicode(self, code):
        text = "\\u%04x" % code
        return text.upper().replace("\\U", "\\u") if self.rng.random() < 0.5 else text

    def text(self):
        return "".join(self.parts).encode("utf-8", "surrogatepass")


def every_byte_string(rng):
    """Each printable ASCII byte, TAB, LF and CR, and each lead and
    continuation byte of UTF-8, in characters."""
    chars = [chr(c) for c in range(0x20, 0x7F)] + ["\t", "\n", "\r"]
    for lead in range(0xC2, 0xE0):
        for follow in range(0x80, 0xC0, 0x11):
            chars.append(chr(((lead & 0x1F) << 6) | (follow & 0x3F)))
    for lead in range(0xE0, 0xF0):
        low = 0xA0 if lead == 0xE0 else 0x80
        high = 0x9F if lead == 0xED else 0xBF
        for follow in range(0x80, 0xC0):
            second = low + (follow - 0x80) % (high - low + 1)
            code = ((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (follow & 0x3F)
            if code not in (0xFFFE, 0xFFFF):
                chars.append(chr(code))
    for lead in range(0xF0, 0xF5):
        low = 0x90 if lead == 0xF0 else 0x80
        high = 0x8F if lead == 0xF4 else 0xBF
        for second in range(low, high + 1, 3):
            chars.append(chr(((lead & 0x07) << 18) | ((second & 0x3F) << 12) | (rng.randrange(64) << 6) | 0x80))
    rng.shuffle(chars)
    return "".join(chars)


def random_string(rng, uncarried):
    kind = rng.random()
    if kind < 0.08:
        return ""
    if kind < 0.18:
        return "".join(rng.choice(_BLANKS) for _ in range(rng.randint(1, 6)))
    if kind < 0.184:
        return every_byte_string(rng)
    if kind < 0.187:
        length = rng.choice(_LONG_LENGTHS)
        piece = rng.choice(["x", "ab", "é", "<&>", " ", "\r\n", "\U0001f600"])
        return (piece * length)[:length]
    pieces = []
    for _ in range(rng.randint(1, 8)):
        choice = rng.random()
        if choice < 0.35:
            pieces.append("".join(rng.choice("abcxyzABC019 _-.") for _ in range(rng.randint(1, 10))))
        elif choice < 0.55:
            pieces.append(rng.choice(_EDGES))
        elif choice < 0.75:
            pieces.append(rng.choice(_MARKUP))
        elif choice < 0.9:
            pieces.append(rng.choice(_BLANKS + "\u0009"))
        elif choice < 0.97 or not uncarried:
            pieces.append(chr(rng.randrange(0x20, 0x2FFF)))
        else:
            pieces.append(rng.choice(_UNCARRIED))
    return "".join(pieces)


def random_key(rng, uncarried):
    choice = rng.random()
    if choice < 0.002:
        return long_key(rng)
    if choice < 0.01:
        return rng.choice(_REFUSED_KEYS)
    if choice < 0.55:
        return rng.choice(_KEYS)
    if choice < 0.75:
        return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(1, 12)))
    return random_string(rng, uncarried)[:40]


# Numbers as JSON writes them, chosen for the digits and exponents where
# the three modes part: doubles' edges, integers past 2^53, long mantissas,
# halfway cases, exponents with leading zeros, underflow to zero.
_NUMBERS = ["0", "-0", "0.0", "-0.0", "1", "-1", "10", "100", "1e0", "1E+2", "1e-7", "1E-0010", "1e007",
            "0.1", "0.2", "0.3", "9.95", "0.07", "1.5", "-2.5e-3", "123456789012345678", "9007199254740991",
            "9007199254740992", "9007199254740993", "18446744073709551616", "-9223372036854775808",
            "1e21", "1e22", "123456789012345680000", "5e-324", "4.9e-324", "2.2250738585072014e-308",
            "2.225073858507201e-308", "1.7976931348623157e308", "1e308", "1e-400", "-1e-400", "123.456e-789",
            "0.1000000000000000055511151231257827", "1.00000000000000011102230246251565404236316680908203125",
            "6.237000967296e290", "8.98846567431158e307", "0.000001", "1e-6", "1234567.8", "3.141592653589793",
            "2.718281828459045235360287", "100000000000000000000000000000000", "1.0", "1.10", "5.00e+00"]


def random_number(rng):
    choice = rng.random()
    if choice < 0.4:
        return rng.choice(_NUMBERS)
    if choice < 0.6:
        return str(rng.randint(-10 ** rng.randint(1, 20), 10 ** rng.randint(1, 20)))
    if choice < 0.8:
        return repr(rng.uniform(-1, 1) * 10 ** rng.randint(-320, 300))
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25)))
    text = rng.choice(["", "-"]) + digits[0]
    if len(digits) > 1 and rng.random() < 0.7:
        text += "." + digits[1:]
    if rng.random() < 0.6:
        # Up to 1e300 or so: a double's range, which a larger number leaves
        # (the whole document is then refused).
        sign = rng.choice(["", "+", "-"])
        exponent = rng.randint(0, 330 if sign == "-" else 300 - len(digits))
        text += rng.choice("eE") + sign + str(exponent).zfill(rng.randint(1, 4))
    return text


# The shares of value kinds, as bounds of one draw: objects, containers,
# strings, numbers (the rest true, false, null).  A document draws one.
SHAPES = {
    "mixed": (0.17, 0.35, 0.6, 0.8),
    "strings": (0.05, 0.1, 0.9, 0.95),
    "numbers": (0.05, 0.1, 0.15, 0.95),
    "objects": (0.4, 0.5, 0.75, 0.9),
}


def write_value(writer, rng, depth, uncarried, budget, shape=SHAPES["mixed"]):
    """Writes one value of at most `budget` values (leaves once it is
    spent); a container's children go on a stack of their own, so a deep
    document needs no deep recursion here.  Returns what is left of the
    budget."""
    objects, containers, strings, numbers = shape
    pending = [("value", depth)]
    while pending:
        what, level = pending.pop()
        if what == "text":
            writer.parts.append(level)
            writer.blank()
            continue
        if what == "member":
            key, level = level
            writer.blank()
            writer.string(key)
            writer.blank()
            writer.parts.append(":")
            pending.append(("value", level))
            continue
        writer.blank()
        kind = rng.random()
        container = level > 0 and kind < containers and budget > 0
        if container and kind < objects:
            count = rng.choice([0, 1, 2, 3, 5, 8, 64, 65, 70]) if rng.random() < 0.5 else rng.randint(0, 4)
            count = min(count, budget)
            budget -= count
            keys = [random_key(rng, uncarried) for _ in range(count)]
            if keys and rng.random() < 0.15:
                keys.append(rng.choice(keys))  # a repeated key: the last one is kept
            writer.parts.append("{")
            pending.append(("text", "}"))
            for index in reversed(range(len(keys))):
                pending.append(("member", (keys[index], level - 1 - rng.randint(0, 2))))
                if index:
                    pending.append(("text", ","))
        elif container:
            count = rng.choice([0, 1, 2, 4, 20]) if rng.random() < 0.5 else rng.randint(0, 5)
            count = min(count, budget)
            budget -= count
            writer.parts.append("[")
            pending.append(("text", "]"))
            for index in reversed(range(count)):
                pending.append(("value", level - 1 - rng.randint(0, 2)))
                if index:
                    pending.append(("text", ","))
        elif kind < strings:
            writer.string(random_string(rng, uncarried))
        elif kind < numbers:
            writer.parts.append(random_number(rng))
        else:
            writer.parts.append(rng.choice(["true", "false", "null"]))
        writer.blank()
    return budget


def every_key_document():
    """An object whose keys hold each ASCII character, U+0000 included, in
    each form a JSON text may give it (raw or by its short escape, and by
    \\u escapes in both cases), behind a letter that keeps each key a
    name in every dialect; values the same characters where XML carries
    them."""
    members = []
    for code in range(0x80):
        ch = chr(code)
        plain = _SHORT_ESCAPES.get(ch, ch if code >= 0x20 else "\\u%04x" % code)
        carried = code >= 0x20 or ch in "\t\n\r"
        value = '"%s"' % plain if carried else '"x"'
        for prefix, form in (("r", plain), ("u", "\\u%04x" % code), ("U", "\\u%04X" % code)):
            members.append('"%s%s":%s' % (prefix, form, value))
    return ("{" + ",".join(members) + "}").encode("ascii"), False


def long_key(rng):
    length = rng.choice(_LONG_LENGTHS)
    return ("k" + rng.choice(["x", "é", "&", "\\"]) * length)[:length]


def deep_document(seed, depth):
    """A chain of `depth` containers, objects and arrays by turns, around one
    value: (text, raw_controls)."""
    rng = random.Random(seed)
    writer = Writer(rng, False)
    closing = []
    for level in range(depth):
        if level % 2:
            writer.parts.append("{")
            writer.string(random_key(rng, False))
            writer.parts.append(":")
            closing.append("}")
        else:
            writer.parts.append("[")
            closing.append("]")
    write_value(writer, rng, 2, False, 10)
    writer.parts.extend(reversed(closing))
    return writer.text(), False


def document(seed):
    """(text, raw_controls): one document for the seed; raw_controls tells
    that control characters stand raw in its strings."""
    rng = random.Random(seed)
    raw_controls = rng.random() < 0.2
    uncarried = rng.random() < 0.1
    writer = Writer(rng, raw_controls)
    root_is_object = rng.random() < 0.5
    writer.blank()
    writer.parts.append("{" if root_is_object else "[")
    shape = SHAPES[rng.choice(list(SHAPES))]
    count = rng.randint(0, 6) if rng.random() < 0.9 else rng.randint(50, 300)
    budget = rng.choice([20, 100, 400, 2000])
    depth = rng.choice([2, 3, 4, 6, 12]) if rng.random() < 0.95 else rng.randint(50, 300)
    for index in range(count):
        if index:
            writer.parts.append(",")
        if root_is_object:
            writer.blank()
            writer.string(random_key(rng, uncarried))
            writer.parts.append(":")
        budget = write_value(writer, rng, depth if index == 0 else rng.randint(0, 3), uncarried, budget, shape)
    writer.parts.append("}" if root_is_object else "]")
    writer.blank()
    return writer.text(), raw_controls
