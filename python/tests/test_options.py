"""The conversion options of the binding (numbers, encoding, indent, lf,
strict) and the warnings: that each reaches the library, and what the
library reports becomes the documented exceptions and warnings."""

import ctypes
import json
import os
import pickle
import unittest
import warnings

import velmora
from velmora import _errors, _library

from test_velmora import Folder  # noqa: E402  (a temporary folder per test)

NESTED = b'<r a="1"><b>x</b><b/><c><d>2</d></c></r>'


class OptionValues(Folder):
    def test_unknown_names_are_refused_before_anything_is_read_or_written(self):
        source = self.write("in.json", b"[1]")
        calls = [
            (ValueError, lambda: velmora.json_to_xml("[1]", numbers="exact")),
            (ValueError, lambda: velmora.json_to_xml("[1]", numbers=1)),
            (ValueError, lambda: velmora.xml_to_json("<a/>", encoding="latin1")),
            (ValueError, lambda: velmora.xml_to_json("<a/>", indent="tabs")),
            (TypeError, lambda: velmora.xml_to_json("<a/>", indent=True)),
            (TypeError, lambda: velmora.xml_to_json("<a/>", indent=2.0)),
            (ValueError, lambda: velmora.convert_json2xml(source, self.path("out"), numbers="Source")),
            (ValueError, lambda: velmora.convert_xml2json(source, self.path("out"), encoding="")),
            (ValueError, lambda: velmora.convert_xml2json(source, self.path("out"), indent="2")),
            (TypeError, lambda: velmora.convert_xml2json(source, self.path("out"), indent=[2])),
        ]
        for kind, call in calls:
            with self.subTest(kind=kind.__name__), self.assertRaises(kind):
                call()
        self.assertFalse(os.path.exists(self.path("out")))

    def test_indents_the_library_refuses_are_refused_as_it_refuses_them(self):
        # The number goes to the library as given, which takes 0 to 8 and
        # VELMORA_INDENT_TAB (-1); a number a C int cannot hold is refused
        # before the call, so that it is never cut into one that fits.
        source = self.write("in.xml", NESTED)
        for indent in (9, -2, 100, -(2 ** 31), 2 ** 31, 2 ** 32 + 2):
            with self.subTest(indent=indent):
                with self.assertRaises(velmora.OptionError) as caught:
                    velmora.xml_to_json(NESTED, indent=indent)
                self.assertEqual(caught.exception.status, 1)
                self.assertIsInstance(caught.exception, ValueError)
                with self.assertRaises(velmora.OptionError):
                    velmora.convert_xml2json(source, self.path("out.json"), indent=indent)
                self.assertFalse(os.path.exists(self.path("out.json")))

    def test_every_indent_the_library_takes_gives_the_same_value(self):
        compact = velmora.xml_to_json(NESTED)
        self.assertEqual(velmora.xml_to_json(NESTED, indent=0), compact)
        self.assertEqual(velmora.xml_to_json(NESTED, indent=None), compact)
        source = self.write("in.xml", NESTED)
        for indent in list(range(1, 9)) + ["tab"]:
            with self.subTest(indent=indent):
                shown = velmora.xml_to_json(NESTED, indent=indent)
                self.assertEqual(json.loads(shown), json.loads(compact))
                velmora.convert_xml2json(source, self.path("out.json"), indent=indent, lf=True)
                self.assertEqual(json.loads(self.read("out.json")), json.loads(compact))

    def test_indent_writes_one_member_or_element_per_line(self):
        self.assertEqual(velmora.xml_to_json(NESTED, indent=2),
                         b'{\n  "r": {\n    "@a": "1",\n    "b": [\n      "x",\n      null\n    ],\n    "c": {\n'
                         b'      "d": "2"\n    }\n  }\n}')
        self.assertEqual(velmora.xml_to_json(b"<r><b>1</b></r>", indent="tab"), b'{\n\t"r": {\n\t\t"b": "1"\n\t}\n}')
        # In files, lines end as the compact form's: CR LF, or LF with lf=True.
        source = self.write("in.xml", b"<r><b>1</b></r>")
        for lf, end in ((False, b"\r\n"), (True, b"\n")):
            with self.subTest(lf=lf):
                velmora.convert_xml2json(source, self.path("out.json"), indent=1, lf=lf)
                self.assertEqual(self.read("out.json"), b'{\n "r": {\n  "b": "1"\n }\n}\n'.replace(b"\n", end))

    def test_lf_gives_lf_line_ends_in_both_directions(self):
        json_source, xml_source = self.write("in.json", b'{"a":[1,"x"]}'), self.write("in.xml", b"<a>x</a>")
        for lf in (False, True):
            with self.subTest(lf=lf):
                velmora.convert_json2xml(json_source, self.path("out.xml"), lf=lf)
                velmora.convert_xml2json(xml_source, self.path("out.json"), lf=lf)
                xml = velmora.json_to_xml(b'{"a":[1,"x"]}') + b"\n"
                self.assertEqual(self.read("out.xml"), xml if lf else xml.replace(b"\n", b"\r\n"))
                self.assertEqual(self.read("out.json"), b'{"a":"x"}' + (b"\n" if lf else b"\r\n"))

    def test_a_str_is_decoded_text_whatever_it_declares(self):
        # Its declaration names Latin-1, but the characters are already
        # decoded: the JSON holds them, without a warning, in every mode.
        text = '<?xml version="1.0" encoding="ISO-8859-1"?><a>é</a>'
        for encoding in velmora.ENCODINGS:
            with self.subTest(encoding=encoding), warnings.catch_warnings():
                warnings.simplefilter("error")
                self.assertEqual(velmora.xml_to_json(text, encoding=encoding, strict=True), '{"a":"é"}'.encode())

    def test_declared_encodings_warned_refused_or_converted(self):
        latin1 = b'<?xml version="1.0" encoding="ISO-8859-1"?>\n<a>\xe9t\xe9</a>'
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            self.assertEqual(velmora.xml_to_json(latin1), b'{"a":"\xe9t\xe9"}')
        self.assertEqual({w.category for w in seen}, {velmora.ConversionWarning})
        encoding = [w.message for w in seen if w.message.code == 9]
        self.assertEqual([(w.count, w.line, w.column) for w in encoding], [(2, 2, 4)])
        self.assertIn("the JSON is not UTF-8", str(encoding[0]))
        with self.assertRaises(velmora.UnfaithfulError) as caught:
            velmora.xml_to_json(latin1, strict=True)
        self.assertIn(9, [w.code for w in caught.exception.warnings])
        self.assertEqual(velmora.xml_to_json(latin1, encoding="declared"), '{"a":"été"}'.encode())
        with self.assertRaises(velmora.XmlSyntaxError) as caught:
            velmora.xml_to_json(b'<?xml version="1.0" encoding="Shift_JIS"?><a/>', encoding="declared")
        self.assertEqual(caught.exception.message, "unsupported encoding")
        # From a file, the warning names it; strict leaves no output.
        source = self.write("in.xml", latin1)
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            velmora.convert_xml2json(source, self.path("out.json"))
        self.assertEqual({str(w.message).split(": ")[0] for w in seen}, {source + ":2:4"})
        self.assertEqual(seen[0].filename, __file__)
        with self.assertRaises(velmora.UnfaithfulError):
            velmora.convert_xml2json(source, self.path("strict.json"), strict=True)
        self.assertFalse(os.path.exists(self.path("strict.json")))

    def test_json_warnings_warned_in_memory_and_from_files_refused_under_strict(self):
        # (text, [(kind, count, line, column)] by position)
        cases = [
            (b'{"a":1,"b":{"c":2,"c":3},"a":4}', [(4, 2, 1, 19)]),
            (b'{"a":"x\\u0001y"}\n{"b":2}', [(0, 1, 1, 8), (3, 1, 2, 1)]),
            (b'["\xff", "\\ud800"]', [(1, 1, 1, 3), (2, 1, 1, 8)]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                with warnings.catch_warnings(record=True) as seen:
                    warnings.simplefilter("always")
                    xml = velmora.json_to_xml(text)
                    velmora.convert_json2xml(self.write("in.json", text), self.path("out.xml"), lf=True)
                self.assertEqual(self.read("out.xml"), xml + b"\n")
                found = [(w.message.code, w.message.count, w.message.line, w.message.column) for w in seen]
                self.assertEqual(found, expected + expected)
                self.assertEqual({w.message.path for w in seen[len(expected):]}, {self.path("in.json")})
                with self.assertRaises(velmora.UnfaithfulError) as caught:
                    velmora.json_to_xml(text, strict=True)
                self.assertEqual([(w.code, w.count, w.line, w.column) for w in caught.exception.warnings], expected)
                with self.assertRaises(velmora.UnfaithfulError):
                    velmora.convert_json2xml(self.path("in.json"), self.path("strict.xml"), strict=True)
                self.assertFalse(os.path.exists(self.path("strict.xml")))

    def test_a_refused_root_gives_the_librarys_reason(self):
        for text in (b'{"a": tru}', b"42", b"", b'["x'):
            with self.subTest(text=text), self.assertRaises(velmora.NoRootError) as caught:
                velmora.json_to_xml(text, strict=True)
            self.assertTrue(caught.exception.reason)
            self.assertTrue(str(caught.exception).endswith(": the JSON root could not be read: " + caught.exception.reason))

    def test_each_number_mode_writes_its_digits(self):
        # (mode, what 123456789012345678, 9.95, 1E2 and 007 become)
        cases = [
            ("fixed16", [b"1.234567890123457e+17", b"9.949999999999999", b"100", b"7"]),
            ("shortest", [b"1.2345678901234568e+17", b"9.95", b"100", b"7"]),
            ("source", [b"123456789012345678", b"9.95", b"1E2", b"7"]),
        ]
        source = self.write("in.json", b"[123456789012345678,9.95,1E2,007]")
        for mode, written in cases:
            with self.subTest(numbers=mode), warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter("always")
                xml = velmora.json_to_xml(b"[123456789012345678,9.95,1E2,007]", numbers=mode)
                self.assertEqual(xml.count(b"<json:number>"), 4)
                for number in written:
                    self.assertIn(b"<json:number>%s</json:number>" % number, xml)
                velmora.convert_json2xml(source, self.path("out.xml"), numbers=mode, lf=True)
                self.assertEqual(self.read("out.xml"), xml + b"\n")
                # Only the default changes the 18-digit ID's double.
                number_warnings = [w for w in seen if w.message.code == 5]
                self.assertEqual([(w.message.line, w.message.column) for w in number_warnings],
                                 [(1, 2)] * 2 if mode == "fixed16" else [])

    def test_every_number_mode_is_taken(self):
        for mode in velmora.NUMBERS:
            with self.subTest(numbers=mode):
                xml = velmora.json_to_xml(b'{"n":[1,2.5,-0,1e300]}', numbers=mode)
                self.assertIn(b'<json:number>2.5</json:number>', xml)
        for mode in velmora.ENCODINGS:
            with self.subTest(encoding=mode):
                self.assertEqual(velmora.xml_to_json(b"<a>x</a>", encoding=mode), b'{"a":"x"}')

    def test_strict_header_only_writes_nothing_in_either_form(self):
        source = self.write("in.json", b'{"a": tru}')
        with self.assertRaises(velmora.NoRootError) as in_memory:
            velmora.json_to_xml(b'{"a": tru}', strict=True)
        with self.assertRaises(velmora.NoRootError) as from_file:
            velmora.convert_json2xml(source, self.path("out.xml"), strict=True, lf=True)
        self.assertFalse(os.path.exists(self.path("out.xml")))
        for error in (in_memory.exception, from_file.exception):
            self.assertEqual((error.line, error.column), (1, 10))
            reason = error.reason
            self.assertIsInstance(reason, str)
            self.assertTrue(str(error).endswith("the JSON root could not be read" + (": " + reason if reason else "")),
                            str(error))
        self.assertTrue(str(from_file.exception).startswith(source + ":1:10: "))


def _report(slots):
    """A velmora_report as the library fills it: {kind: (count, offset, line, column)}."""
    report = _library.Report()
    report.size = ctypes.sizeof(report)
    for kind, (count, offset, line, column) in slots.items():
        report.warnings[kind] = _library.WarningSlot(count, offset, line, column)
    return report


class Warnings(unittest.TestCase):
    """From the report's slots to ConversionWarning and UnfaithfulError."""

    def test_one_warning_per_kind_by_position_with_the_librarys_words(self):
        # As the command orders its lines: by the first case's offset,
        # kinds in their order where two share it.
        slots = {4: (2, 8, 1, 9), 0: (1, 30, 3, 2), 31: (5, 0, 1, 1), 6: (1, 8, 1, 9)}
        found = _errors.report_warnings(_report(slots), "a.json")
        self.assertEqual([(w.code, w.count, w.offset, w.line, w.column, w.path) for w in found],
                         [(31, 5, 0, 1, 1, "a.json"), (4, 2, 8, 1, 9, "a.json"), (6, 1, 8, 1, 9, "a.json"),
                          (0, 1, 30, 3, 2, "a.json")])
        text = lambda kind: velmora._lib.velmora_warning_text(kind).decode()  # noqa: E731
        self.assertEqual([w.kind for w in found], ["warning 31", text(4), text(6), text(0)])
        self.assertEqual(str(found[1]), "a.json:1:9: %s (2 in all, the first here)" % text(4))
        self.assertEqual(str(found[3]), "a.json:3:2: %s (1 in all, the first here)" % text(0))
        self.assertEqual(str(_errors.report_warnings(_report({5: (1, 0, 2, 4)}))[0]).split(": ")[0], "2:4")
        self.assertEqual(_errors.report_warnings(_report({})), [])

    def test_warnings_are_user_warnings_that_filters_and_pickling_keep(self):
        found = _errors.report_warnings(_report({4: (2, 8, 1, 9)}), "a.json")
        self.assertTrue(issubclass(velmora.ConversionWarning, UserWarning))
        with warnings.catch_warnings():
            warnings.simplefilter("error", velmora.ConversionWarning)
            with self.assertRaises(velmora.ConversionWarning) as caught:
                velmora._warn(found, 1)
        self.assertIs(caught.exception, found[0])
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            velmora._warn(found + found, 1)
        self.assertEqual([w.category for w in seen], [velmora.ConversionWarning] * 2)
        self.assertEqual(seen[0].filename, __file__)  # the caller's line, not the binding's
        copy = pickle.loads(pickle.dumps(found[0]))
        self.assertEqual((str(copy), vars(copy)), (str(found[0]), vars(found[0])))

    def test_unfaithful_names_every_kind(self):
        found = _errors.report_warnings(_report({4: (2, 8, 1, 9), 3: (1, 12, 2, 1)}), "a.json")
        error = velmora.UnfaithfulError(found, "a.json")
        self.assertIsInstance(error, velmora.VelmoraError)
        self.assertIsInstance(error, ValueError)
        self.assertEqual(error.status, 12)
        self.assertEqual(str(error), "a.json: the output cannot carry the input faithfully: %s at 1:9 (2); "
                                     "%s at 2:1 (1)" % (found[0].kind, found[1].kind))
        self.assertEqual([w.code for w in error.warnings], [4, 3])
        copy = pickle.loads(pickle.dumps(error))
        self.assertEqual((type(copy), str(copy), [str(w) for w in copy.warnings]),
                         (type(error), str(error), [str(w) for w in error.warnings]))


if __name__ == "__main__":
    unittest.main()
