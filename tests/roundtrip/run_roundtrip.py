#!/usr/bin/env python3
"""The round trip as a property: for every JSON text T with an object or
array root that json2xml accepts and the dialect writes, and whose
conversion gave no warning about what XML cannot carry, jsonx2json of the
XML gives T's value as Velmora's reader builds it, in each dialect and
number mode.  The way back must give no warning, and reading the dialect
as detected or as named must give the same bytes.  Control characters that
warned on the way there are compared too: they come back as they stand,
with the same warning on the way back (a NUL cannot: it ends the XML).

Texts: the JSON test suite's files that Python's json reads, the corpus
JSON, generated documents, deep chains, and the permissive forms (whose
values are written by hand).  Values are compared by Python's json (see
json_values.py).  A sample goes through the file functions and the
command too, so that files' line ends are crossed.  The corpus and the
suite are used when present.  Exit status 1 on any mismatch.
"""

import argparse
import collections
import os
import sys
import tempfile

import generated_documents
import json_values
import library_calls
import permissive_cases
import shrink

MODES = list(library_calls.NUMBER_MODES)
DIALECTS = list(library_calls.DIALECTS)
INDENTS = [1, 2, 3, 4, 5, 6, 7, 8, -1]  # -1: a tab


class Source:
    """One text and how its value is known: from Python's json reading the
    text, or from a hand-written expected text."""

    def __init__(self, kind, name, text, raw_controls=False, expected=None, files=False):
        self.kind = kind  # suite, corpus, permissive, generated
        self.name = name
        self.text = text
        self.raw_controls = raw_controls
        self.expected = expected
        self.files = files  # also through the file functions and the command

    def value(self, mode, text=None):
        read_from = self.expected if self.expected is not None else (text or self.text)
        return json_values.read(read_from, mode, True, self.raw_controls)


class Tally:
    def __init__(self):
        self.documents = collections.Counter()
        self.counts = collections.Counter()
        self.mismatches = []

    def mismatch(self, source, dialect, mode, what):
        self.mismatches.append((source, dialect, mode, what))


def has_empty_key(value):
    pending = [value]
    while pending:
        value = pending.pop()
        if isinstance(value, list):
            pending.extend(value)
        elif isinstance(value, tuple) and value[0] == "{":
            if any(key == "" for key, _ in value[1]):
                return True
            pending.extend(member for _, member in value[1])
    return False


def strict_problem(lib, xml, out, warnings, empty_key):
    """Strict reads what Velmora writes, but for its members without a key
    (the empty key) and the control characters XML does not allow (which
    make the text ill-formed, refused before anything else)."""
    status, strict_out, _, message = lib.jsonx_to_json(xml, strict=True)
    if warnings:
        expected = library_calls.SYNTAX, None, "a character XML 1.0 does not allow"
    elif empty_key:
        expected = library_calls.SYNTAX, None, "unnamed member"
    else:
        expected = library_calls.OK, out, ""
    if (status, strict_out, message) != expected:
        return "read strictly: status %d, %r where %d, %r was expected" % (status, message, expected[0], expected[2])
    return None


def way_back(lib, dialect, mode, xml, given, empty_key, warnings=(), turn=0):
    """What is wrong with the way back from `xml` in memory (detected, then
    named, strict, and by turns indented or in UTF-16): a list of problems,
    empty when it gives `given` with the kinds of warning `warnings`
    names."""
    status, out, warned, message = lib.jsonx_to_json(xml)
    if status != library_calls.OK:
        return ["the way back refused it: status %d, %s" % (status, message)]
    problems = []
    if sorted(warned) != sorted(warnings):
        problems.append("the way back warned %s, not %s" % (sorted(warned), sorted(warnings)))
    named = lib.jsonx_to_json(xml, library_calls.DIALECTS[dialect])
    if named[1] != out:
        problems.append("read as --format %s it gives other bytes (status %d, %s)" % (dialect, named[0], named[3]))
    problems.append(strict_problem(lib, xml, out, warnings, empty_key))
    if turn % 4 == 2:
        # The same document in UTF-16, with its byte-order mark, in either
        # order by turns.
        order = "utf-16-le" if turn % 8 == 2 else "utf-16-be"
        wide = lib.jsonx_to_json(("\ufeff" + xml.decode("utf-8", "surrogateescape")).encode(order, "surrogatepass"))
        if wide[:3] != (status, out, warned):
            problems.append("read as %s: status %d, %s" % (order.upper(), wide[0], wide[3]))
    try:
        value = json_values.read(out.decode("utf-8"), mode, False)
        problems.append(json_values.first_difference(given, value))
        if turn % 4 == 0:
            # One indentation in four trips, each width and the tab by turns.
            indent = INDENTS[turn // 4 % len(INDENTS)]
            indented = lib.jsonx_to_json(xml, indent=indent)[1] or b"null"
            difference = json_values.first_difference(value, json_values.read(indented.decode("utf-8"), mode,
                                                                              False))
            problems.append(difference and "indented by %d: %s" % (indent, difference))
    except (json_values.Unreadable, UnicodeDecodeError) as error:
        problems.append("the JSON that came back does not read: %s" % error)
    return [problem for problem in problems if problem]


def one_trip(lib, source, dialect, mode, given, turn=0):
    """(outcome, problems) of one dialect and mode; `given` holds the
    source's value by mode, read once."""
    status, xml, warned = lib.json_to_xml(source.text, library_calls.DIALECTS[dialect],
                                          library_calls.NUMBER_MODES[mode])
    if status == library_calls.KEY:
        return "a key the dialect cannot write", []
    if status != library_calls.OK:
        return "no root (status %d)" % status, []
    # Control characters and U+FFFE, U+FFFF are written as they are and read
    # back so, with the same warning; but a NUL would end the text.
    controls = set(warned) & set(library_calls.UNCARRIED) == {library_calls.XML_CHARACTER} and \
        b"\\u0000" not in source.text
    if any(kind in warned for kind in library_calls.UNCARRIED) and not controls:
        return "what XML cannot carry", []
    if mode not in given:
        try:
            given[mode] = source.value(mode)
        except json_values.Unreadable:
            return "Python does not read it", []
        given["empty key"] = has_empty_key(given[mode])
    problems = way_back(lib, dialect, mode, xml, given[mode], given["empty key"],
                        [library_calls.XML_CHARACTER] if controls else [], turn)
    if problems:
        return "mismatched", problems
    return "compared, with control characters" if controls else "compared", []


def round_trip(lib, tally, source, shrinking):
    tally.documents[source.kind] += 1
    given = {}
    for mode in MODES:
        for dialect in DIALECTS:
            outcome, problems = one_trip(lib, source, dialect, mode, given, sum(tally.counts.values()))
            tally.counts[outcome] += 1
            if outcome == "Python does not read it":
                return
            if problems and shrinking and source.expected is None:
                fails = lambda text: one_trip(lib, Source("", "", text, source.raw_controls), dialect, mode, {})[1]
                problems.append("reproducer: %r" % shrink.shrink(source.text, source.raw_controls, fails))
            for problem in problems:
                tally.mismatch(source.name, dialect, mode, problem)


def files_round_trip(lib, command, tally, source, turn, folder):
    """The text as a file, through the file functions and the command, in
    one dialect and mode chosen by turn, one turn in five with LF line ends;
    the value expected is that of the text as a file reads (CR LF as LF,
    ended at 0x1A)."""
    dialect, mode, lf = DIALECTS[turn % len(DIALECTS)], MODES[turn % len(MODES)], turn % 5 == 4
    status, _, warned = lib.json_to_xml(source.text, library_calls.DIALECTS[dialect],
                                        library_calls.NUMBER_MODES[mode])
    if status != library_calls.OK or any(kind in warned for kind in library_calls.UNCARRIED):
        return
    as_read = source.text.replace(b"\r\n", b"\n").split(b"\x1a")[0]
    given = source.value(mode, as_read)
    path = os.path.join(folder, "t%d.json" % turn)
    with open(path, "wb") as out:
        out.write(source.text)
    for way in ("functions", "command"):
        xml, back = os.path.join(folder, "%s%d.xml" % (way, turn)), os.path.join(folder, "%s%d.json" % (way, turn))
        if way == "functions":
            statuses = lib.files(path, xml, back, library_calls.DIALECTS[dialect], library_calls.NUMBER_MODES[mode],
                                 lf)
            said = b""
        else:
            *statuses, said = library_calls.command_round_trip(command, path, xml, back, dialect, mode, lf)
        problem = "statuses %s %r" % (statuses, said[:200]) if any(statuses) else file_problem(back, mode, given, lf)
        if problem:
            tally.counts["mismatched"] += 1
            tally.mismatch(source.name, dialect, mode, "through the %s: %s" % (way, problem))
        else:
            tally.counts["compared through files"] += 1


def file_problem(path, mode, given, lf):
    """What is wrong with the JSON file at `path`: its value, or its line
    end (the frame's CR LF after the compact JSON, or LF, the only one in
    it)."""
    with open(path, "rb") as result:
        written = result.read()
    line_end = b"\n" if lf else b"\r\n"
    if not written.endswith(line_end) or written.count(b"\r") != len(line_end) - 1 or written.count(b"\n") != 1:
        return "the line end is not one %r at the end" % line_end
    try:
        return json_values.first_difference(given, json_values.read(written.decode("utf-8"), mode, False))
    except (json_values.Unreadable, UnicodeDecodeError) as error:
        return "the JSON written does not read: %s" % error


def deep_chain(lib, tally, depth):
    """A chain too deep for Python's json: its compact text must come back
    byte for byte."""
    text = b'{"a":[' * depth + b'"x"' + b']}' * depth
    tally.documents["generated"] += 1
    for dialect in DIALECTS:
        status, xml, _ = lib.json_to_xml(text, library_calls.DIALECTS[dialect], 0)
        back = lib.jsonx_to_json(xml) if status == library_calls.OK else (status, None, {}, "")
        if back[1] != text:
            tally.counts["mismatched"] += 1
            tally.mismatch("a chain of %d objects and arrays" % (2 * depth), dialect, "fixed16",
                           "statuses %d, %d: not the same text (%s)" % (status, back[0], back[3]))
        else:
            tally.counts["compared"] += 1


def sources(corpus, generated, seed, every_file):
    suite = os.path.join(corpus, "jsontestsuite")
    if os.path.isdir(suite):
        for name in sorted(os.listdir(suite)):
            if name.startswith(("y_", "i_")):
                with open(os.path.join(suite, name), "rb") as text:
                    yield Source("suite", name, text.read(), files=name.startswith("y_structure"))
    documents = os.path.join(corpus, "json")
    if os.path.isdir(documents):
        for name in sorted(os.listdir(documents)):
            with open(os.path.join(documents, name), "rb") as text:
                yield Source("corpus", name, text.read(), files=name == "twitter.json")
    for index, (text, expected) in enumerate(permissive_cases.CASES):
        yield Source("permissive", "permissive case %d: %r" % (index, text[:60]), text, expected=expected,
                     files=index % 3 == 0)
    yield Source("generated", "every ASCII character in keys", *generated_documents.every_key_document(), files=True)
    for depth in (64, 65, 1000):
        text, raw = generated_documents.deep_document(seed + depth, depth)
        yield Source("generated", "a chain of %d (seed %d)" % (depth, seed + depth), text, raw)
    for index in range(generated):
        text, raw = generated_documents.document(seed + index)
        yield Source("generated", "generated document, seed %d" % (seed + index), text, raw,
                     files=index % every_file == 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", required=True, help="libvelmora.so")
    parser.add_argument("--command", required=True, help="the velmora command")
    parser.add_argument("--python", required=True, help="the binding's folder (python/)")
    parser.add_argument("--corpus", default="", help="the shared corpus (skipped when absent)")
    parser.add_argument("--generated", type=int, default=2000, help="generated documents")
    parser.add_argument("--seed", type=int, default=1, help="the first generated document's seed")
    parser.add_argument("--every-file", type=int, default=40, help="one generated document in this many "
                        "also goes through files")
    parser.add_argument("--deepest", type=int, default=2000, help="the depth of the chain compared as text")
    parser.add_argument("--shrink", action="store_true", help="a small reproducer for each mismatch")
    args = parser.parse_args()
    sys.setrecursionlimit(20000)

    lib = library_calls.Library(args.library, args.python)
    tally = Tally()
    turn = 0
    with tempfile.TemporaryDirectory(prefix="velmora-roundtrip-") as folder:
        for source in sources(args.corpus, args.generated, args.seed, args.every_file):
            round_trip(lib, tally, source, args.shrink)
            if source.files:
                files_round_trip(lib, args.command, tally, source, turn, folder)
                turn += 1
    deep_chain(lib, tally, args.deepest)

    counts, documents = tally.counts, tally.documents
    print("round trip: %d documents (%s), %d dialects, %d number modes" % (
        sum(documents.values()), ", ".join("%s %d" % item for item in sorted(documents.items())), len(DIALECTS),
        len(MODES)))
    print("  compared %d (and %d through files and the command), mismatched %d" % (
        counts["compared"], counts["compared through files"], counts["mismatched"]))
    print("  compared with the warning for control characters both ways: %d"
          % counts["compared, with control characters"])
    left_out = [(what, n) for what, n in sorted(counts.items()) if not what.startswith("compared") and
                what != "mismatched"]
    print("  left out: %s" % ", ".join("%s %d" % item for item in left_out))
    for source, dialect, mode, what in tally.mismatches[:50]:
        print("MISMATCH %s, %s, %s: %s" % (source, dialect, mode, what))
    return 1 if tally.mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
