"""Calls the type hints refuse: `mypy --strict` must report each line
that ends in "# refused", and no other."""

import velmora

velmora.json_to_xml(b"[1]", format="yaml")  # refused
velmora.json_to_xml(b"[1]", numbers="exact")  # refused
velmora.xml_to_json(42)  # refused
velmora.xml_to_json(b"<a/>", indent=2.5)  # refused
text: str = velmora.xml_to_json(b"<a/>")  # refused
velmora.convert_json2xml("a.json", "a.xml", lf="yes")  # refused
velmora.jsonx_to_json(b"<a/>", names="escaped")  # refused
velmora.jsonx_to_json(b"<a/>", numbers="source")  # refused
velmora.convert_jsonx2json("a.xml", "a.json", "jsonx")  # refused
velmora.xml_to_json(b"<a/>", indent="tab")
velmora.convert_xml2json(b"a.xml", "a.json", encoding="as-is")
