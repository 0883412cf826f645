"""The package as a typed program uses it; `mypy --strict` must accept it
(tests/dask/run.sh, against the wheel installed in a virtual environment)."""

import typing

import velmora


def to_json(text: str) -> bytes:
    xml: bytes = velmora.json_to_xml(text, format="named", numbers="shortest")
    json: bytes = velmora.xml_to_json(xml, indent=2, strict=True, encoding="declared")
    return json + velmora.jsonx_to_json(xml, format="named", names="plain", strict=True, encoding=None, indent="tab")


def problems(path: str) -> typing.List[str]:
    try:
        velmora.convert_xml2json(path, path + ".json", indent="tab", lf=True, no_clobber=True)
        velmora.convert_json2xml(path, path + ".xml", "jsonx", True, numbers="source", temporary_tag="run-1")
        velmora.convert_jsonx2json(path + ".xml", path + ".back.json", format=None, names="json", indent=2, lf=True,
                                   no_clobber=False, temporary_tag="run-1", strict=False, encoding="declared")
    except velmora.XmlSyntaxError as error:
        return ["%d:%d: %s" % (error.line, error.column, error.message)]
    except velmora.NoRootError as error:
        return [error.reason]
    except velmora.UnfaithfulError as error:
        return ["%s (%d)" % (warning.kind, warning.count) for warning in error.warnings]
    except velmora.KeyNameError as error:
        return [error.key.decode("utf-8", "replace")]
    except velmora.VelmoraError as error:
        return [str(error.status), str(error.errno)]
    return []


VERSION: str = velmora.__version__ + velmora.version()
