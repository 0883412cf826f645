"""Texts in the forms only Velmora's permissive reader takes, each with the
value that reader builds, written by hand as standard JSON: keys sorted and
unique (the last of a repeated key), numbers in the JSON grammar as they
were written, the others as the shortest text of their double."""

CASES = [
    # Single quotes: the other quote is plain, an escaped one of its own kind
    # is the quote, an escape of the other kind is unknown and kept.
    (b"{'a':'x\\'y','b':\"q\\'r\",'c':'s\\\"t','d':'say \"hi\"'}",
     b'{"a":"x\'y","b":"q\\\\\'r","c":"s\\\\\\"t","d":"say \\"hi\\""}'),
    (b"{'say \"hi\"':1,'it\\'s':2}", b'{"it\'s":2,"say \\"hi\\"":1}'),
    # Line comments inside the root and after it (one before it is refused).
    (b'{// head\n"a":1, // after a member\n"b"://before a value\n[2 // last\n]}\n// tail',
     b'{"a":1,"b":[2]}'),
    # Trailing commas, empty slots (null), an empty member value.
    (b'[1,2,]', b'[1,2]'),
    (b'{"a":1,"b":{"c":[],},}', b'{"a":1,"b":{"c":[]}}'),
    (b'[1,,2]', b'[1,null,2]'),
    (b'[,]', b'[null]'),
    (b'[,1]', b'[null,1]'),
    (b'{"a":,"b":1}', b'{"a":null,"b":1}'),
    # Numbers outside the JSON grammar, as their double's shortest text;
    # those inside it as written.
    (b'[+1,007,.5,5.,-.5,+0,00.5e1,1.e2,+1.5E+3,-007.70]', b'[1,7,0.5,5,-0.5,0,5,100,1500,-7.7]'),
    (b'{"n":-0,"m":1.50,"o":1E+2,"p":2e-0}', b'{"m":1.50,"n":-0,"o":1E+2,"p":2e-0}'),
    # Unknown escapes: the backslash and the letter, in strings and keys.
    (b'["\\q","\\a\\x41","\\\'","\\/"]', b'["\\\\q","\\\\a\\\\x41","\\\\\'","/"]'),
    (b'{"\\q":1,"a\\/b":2}', b'{"\\\\q":1,"a/b":2}'),
    # \u and four characters that are not all hex digits: the low byte of
    # the hex digits they start with, or nothing.
    (b'["\\u41zzB","\\uzzzzC","\\u 7e!"]', b'["AB","C","~"]'),
    # Repeated keys: the last value, at the place of the key's sort order.
    (b'{"b":1,"a":2,"b":3}', b'{"a":2,"b":3}'),
    (b"{'b':{'x':1},\"b\":[2],'a':{'k':1,'k':{}}}", b'{"a":{"k":{}},"b":[2]}'),
    (b'[{"":1,"":2}]', b'[{"":2}]'),
    # Blanks JSON does not have (vertical tab, form feed) between tokens; a
    # byte-order mark; text after the root.
    (b'[\x0b1,\x0c2]', b'[1,2]'),
    (b'\xef\xbb\xbf{"a":[]}', b'{"a":[]}'),
    (b'[true] and more', b'[true]'),
    # All of it at once.
    (b"{'z':[+1,.5,,],// c\n'a':'\\q','a':\"\\'\",}", b'{"a":"\\\\\'","z":[1,0.5,null]}'),
]
