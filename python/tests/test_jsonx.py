"""JSONx back to JSON through the binding: jsonx_to_json and
convert_jsonx2json, their options, refusals and warnings."""

import json
import os
import unittest
import warnings

import velmora

from test_velmora import Folder  # noqa: E402  (a temporary folder per test)

NS = 'xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"'


def jsonx(body, root="object"):
    return ('<json:%s %s>%s</json:%s>' % (root, NS, body, root)).encode()


def quiet(call, *args, **kwargs):
    """The call's result, its warnings recorded: (result, [(code, count, line, column)])."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = call(*args, **kwargs)
    return result, [(w.message.code, w.message.count, w.message.line, w.message.column) for w in seen
                    if isinstance(w.message, velmora.ConversionWarning)]


# JSON texts Velmora writes in every dialect and reads back as the same value.
OWN = [
    '{"a":" ","b":"\\t\\n","c":"","d":[" \\r "]}',
    '{"":1,"k\\"q":"\\\\","x/y":[true,false,null],"\\u00e9\\u4e2d":{"":[]}}',
    '[{"n":[0,-0,1.5e300,-2E-3,123456789012345678]},[],{},[[["deep"]]]]',
    '{"s":"<&>\\"\' \\u0001 \\u007f \\ud83d\\ude00"}',
]


class InMemory(unittest.TestCase):
    def test_velmoras_own_xml_reads_back_in_every_dialect(self):
        for text in OWN:
            for format in velmora.FORMATS:
                with self.subTest(text=text, format=format):
                    xml, _ = quiet(velmora.json_to_xml, text, format=format, numbers="source")
                    back, _ = quiet(velmora.jsonx_to_json, xml)
                    self.assertEqual(json.loads(back), json.loads(text))
                    # Named or shown, str or bytes: the same bytes.
                    self.assertEqual(quiet(velmora.jsonx_to_json, xml, format=format)[0], back)
                    self.assertEqual(quiet(velmora.jsonx_to_json, xml.decode("utf-8"))[0], back)

    def test_documents_written_elsewhere(self):
        # (document, keywords, the JSON expected)
        cases = [
            (b'<j:array xmlns:j="http://www.ibm.com/xmlns/prod/2009/jsonx"><j:null/><j:boolean>false</j:boolean>'
             b'</j:array>', {}, b'[null,false]'),
            (b'\xef\xbb\xbf<?xml version="1.0"?>\r\n<object xmlns="http://www.ibm.com/xmlns/prod/2009/jsonx">\r\n'
             b' <!-- c --><string name="s">a<![CDATA[<b>]]>&amp;&#233;</string>\r\n'
             b' <number name="n"> 1.5e3 </number></object>', {}, '{"s":"a<b>&é","n":1.5e3}'.encode()),
            (jsonx('<json:string name="a\\&quot;b">x</json:string>'), {}, b'{"a\\"b":"x"}'),
            (jsonx('<json:string name="a\\&quot;b">x</json:string>'), {"names": "plain"}, b'{"a\\\\\\"b":"x"}'),
            (jsonx('<json:array name="a"><json:number>1</json:number></json:array>'), {"indent": 2},
             b'{\n  "a": [\n    1\n  ]\n}'),
            (jsonx('<json:array name="a"/><json:object name="o"/>'), {"indent": "tab"}, b'{\n\t"a": [],\n\t"o": {}\n}'),
            (b'<JsonItem type="json:array"><JsonItem type="json:string">x</JsonItem></JsonItem>', {"format": "named"},
             b'["x"]'),
        ]
        for document, keywords, expected in cases:
            with self.subTest(document=document, **keywords):
                self.assertEqual(velmora.jsonx_to_json(document, **keywords), expected)

    def test_refusals_raise_xml_syntax_error_at_the_offending_byte(self):
        # (document, the reader's message, the byte it points at by its text)
        cases = [
            (jsonx('<json:text name="a">x</json:text>'), "unknown element", b"json:text"),
            (jsonx('\n<json:number name="n">1.</json:number>'), "not a JSON number", b"1."),
            (jsonx('<json:boolean>yes</json:boolean>', "array"), "not a boolean", b"yes"),
            (jsonx('x<json:null name="z"/>'), "text inside an object", b"x<"),
            (jsonx('<json:string name="a">x</json:number>'), "an end tag that does not match its start tag", b"json:number>"),
            (b'<?xml version="1.0"?>\n<!-- nothing -->\n', "no root element", None),
        ]
        for document, message, at in cases:
            with self.subTest(document=document), self.assertRaises(velmora.XmlSyntaxError) as caught:
                velmora.jsonx_to_json(document)
            error = caught.exception
            self.assertEqual(error.message, message)
            if at is not None:
                self.assertEqual(document.find(at), error.offset, error.message)
            self.assertEqual(error.line, document.count(b"\n", 0, error.offset) + 1)
            self.assertEqual(error.column, error.offset - (document.rfind(b"\n", 0, error.offset) + 1) + 1)
            self.assertIn("%d:%d: %s" % (error.line, error.column, error.message), str(error))

    def test_the_two_new_warnings_and_what_strict_refuses(self):
        document = jsonx('<json:number name="a" id="7">1</json:number>\n<json:number name="a">2</json:number>')
        back, found = quiet(velmora.jsonx_to_json, document)
        self.assertEqual(back, b'{"a":1,"a":2}')
        self.assertEqual(found, [(10, 1, 1, document.find(b"id=") + 1), (11, 1, 2, 2)])
        with self.assertRaises(velmora.UnfaithfulError) as caught:
            velmora.jsonx_to_json(document, strict=True)
        self.assertEqual([w.code for w in caught.exception.warnings], [10, 11])
        # Namespace declarations and xsi: attributes are no foreign attribute.
        xsi = jsonx('<json:null name="z"/>').replace(b"<json:object ", b'<json:object xmlns:xsi="http://www.w3.org/'
                                                     b'2001/XMLSchema-instance" xsi:schemaLocation="x y" ')
        self.assertEqual(quiet(velmora.jsonx_to_json, xsi, strict=True), (b'{"z":null}', []))
        # A member without a name is the empty key, refused by strict.
        unnamed = jsonx("<json:string>x</json:string>")
        self.assertEqual(velmora.jsonx_to_json(unnamed), b'{"":"x"}')
        with self.assertRaises(velmora.XmlSyntaxError):
            velmora.jsonx_to_json(unnamed, strict=True)

    def test_a_declared_encoding_and_a_str(self):
        latin1 = b'<?xml version="1.0" encoding="ISO-8859-1"?>' + jsonx("<json:string>caf\xe9</json:string>",
                                                                      "array").replace(b"\xc3\xa9", b"\xe9")
        self.assertEqual(quiet(velmora.jsonx_to_json, latin1), (b'["caf\xe9"]', [(9, 1, 1, latin1.find(b"\xe9") + 1)]))
        self.assertEqual(velmora.jsonx_to_json(latin1, encoding="declared"), '["café"]'.encode())
        # A str is text already decoded, whatever it declares.
        text = latin1.replace(b"\xe9", b"\xc3\xa9").decode("utf-8")
        self.assertEqual(quiet(velmora.jsonx_to_json, text, strict=True), ('["café"]'.encode(), []))

    def test_options_are_refused_by_name_before_anything_is_read(self):
        calls = [
            (ValueError, lambda: velmora.jsonx_to_json(b"<a/>", format="yaml")),
            (ValueError, lambda: velmora.jsonx_to_json(b"<a/>", names="escaped")),
            (ValueError, lambda: velmora.jsonx_to_json(b"<a/>", encoding="latin1")),
            (velmora.OptionError, lambda: velmora.jsonx_to_json(b"<a/>", indent=9)),
            (TypeError, lambda: velmora.jsonx_to_json(b"<a/>", numbers="source")),
            (TypeError, lambda: velmora.jsonx_to_json(None)),
        ]
        for kind, call in calls:
            with self.subTest(kind=kind.__name__), self.assertRaises(kind):
                call()


class Files(Folder):
    def test_convert_jsonx2json_writes_the_frames_line_end(self):
        source = self.write("in.xml", jsonx('\r\n<json:string name="a">x\r\ny</json:string>\r\n'))
        for keywords, expected in (({}, b'{"a":"x\\ny"}\r\n'), ({"lf": True}, b'{"a":"x\\ny"}\n'),
                                   ({"indent": 1, "lf": True}, b'{\n "a": "x\\ny"\n}\n')):
            with self.subTest(**keywords):
                velmora.convert_jsonx2json(source, self.path("out.json"), **keywords)
                self.assertEqual(self.read("out.json"), expected)

    def test_a_refused_file_names_it_and_writes_nothing(self):
        # Positions count lines after CR LF was read as LF.
        source = self.write("bad.xml", jsonx('\r\n<json:number name="n">1.</json:number>'))
        self.write("old.json", b"old")
        for name in ("new.json", "old.json"):
            with self.subTest(output=name), self.assertRaises(velmora.XmlSyntaxError) as caught:
                velmora.convert_jsonx2json(source, self.path(name))
            error = caught.exception
            self.assertEqual((error.path, error.line, error.column), (source, 2, 23))
            self.assertTrue(str(error).startswith(source + ":2:23: "))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["bad.xml", "old.json"])
        self.assertEqual(self.read("old.json"), b"old")

    def test_warnings_name_the_file_and_strict_writes_nothing(self):
        source = self.write("dup.xml", jsonx('<json:null name="a"/><json:null name="a"/>'))
        done, found = quiet(velmora.convert_jsonx2json, source, self.path("out.json"), names="plain", lf=True)
        self.assertIsNone(done)
        self.assertEqual((self.read("out.json"), [code for code, *_ in found]), (b'{"a":null,"a":null}\n', [11]))
        with self.assertRaises(velmora.UnfaithfulError) as caught:
            velmora.convert_jsonx2json(source, self.path("strict.json"), strict=True)
        self.assertEqual(caught.exception.path, source)
        self.assertFalse(os.path.exists(self.path("strict.json")))

    def test_no_clobber_and_the_file_failures(self):
        source = self.write("in.xml", jsonx(""))
        self.write("out.json", b"old")
        with self.assertRaises(velmora.OutputExistsError):
            velmora.convert_jsonx2json(source, self.path("out.json"), no_clobber=True)
        self.assertEqual(self.read("out.json"), b"old")
        with self.assertRaises(velmora.VelmoraError) as caught:
            velmora.convert_jsonx2json(self.path("missing.xml"), self.path("x.json"))
        self.assertEqual((caught.exception.status, caught.exception.errno), (2, 2))
        with self.assertRaises(ValueError):
            velmora.convert_jsonx2json(source + "\0", self.path("x.json"))
        self.assertFalse(os.path.exists(self.path("x.json")))


if __name__ == "__main__":
    unittest.main()
