"""Velmora: converts documents between JSON and XML.

    import velmora
    velmora.json_to_xml('{"a":[1,true]}')          # b'<?xml ...'
    velmora.xml_to_json(b"<a>x</a>")                # b'{"a":"x"}'
    velmora.xml_to_json(b"<a><b>1</b></a>", indent=2)  # one member per line
    velmora.json_to_xml('{"id":123456789012345678}', numbers="source")  # the digits as written
    velmora.convert_json2xml("order.json", "order.xml")
    velmora.json_to_xml("[1,", strict=True)        # raises velmora.NoRootError
    velmora.json_to_xml('{"a":1,"a":2}', strict=True)  # raises velmora.UnfaithfulError
    velmora.convert_xml2json("a.xml", "a.json", no_clobber=True)  # FileExistsError when a.json is there
    velmora.jsonx_to_json(velmora.json_to_xml('{"a":[1,"x"]}'))  # b'{"a":[1,"x"]}': the way back
    velmora.convert_jsonx2json("order.xml", "order.json", names="plain")  # keys as other producers write them

What a conversion cannot carry faithfully (a duplicate key, a character
XML 1.0 cannot hold, ...) is converted all the same and warned about with
velmora.ConversionWarning, one warning per kind; strict=True refuses it
instead.  `python -m velmora ARGS` runs the `velmora` command that comes
with the package.

The shared library is taken from VELMORA_LIBRARY when set, else from beside
this package, else from the system's library path.
"""

import ctypes as _ctypes
import os as _os
import re as _re
import sys as _sys
import typing as _t
import warnings as _warnings

from . import _errors, _library
from ._errors import (ConversionWarning, KeyNameError, NoRootError, OutputExistsError, UnfaithfulError, VelmoraError,
                      XmlSyntaxError)

__all__ = [
    "FORMATS", "NUMBERS", "ENCODINGS", "VelmoraError", "XmlSyntaxError", "NoRootError", "KeyNameError",
    "OutputExistsError", "UnfaithfulError", "OptionError", "ConversionWarning", "json_to_xml", "xml_to_json",
    "jsonx_to_json", "convert_json2xml", "convert_xml2json", "convert_jsonx2json", "NAMES", "version", "__version__",
]

# The XML dialects json_to_xml and convert_json2xml can write, and
# jsonx_to_json and convert_jsonx2json read (by default the one the
# document shows).
FORMATS = {"jsonx": 1, "jelement": 2, "jelement-value": 3, "named": 4}
# How json2xml writes numbers: 16 significant digits (the default), the
# shortest digits that read back as the same double, or as written.
NUMBERS = {"fixed16": 0, "shortest": 1, "source": 2}
# How xml2json treats a declared 8-bit encoding: bytes copied as they are
# (the default, with a warning when such bytes occur), or ISO-8859-1,
# US-ASCII and windows-1252 transcoded to UTF-8 and any other refused.
ENCODINGS = {"as-is": 0, "declared": 1}
# How jsonx_to_json reads a member's key from its attribute, once XML's
# references are decoded: as JSON string content, which is how Velmora
# writes keys (the default), or as the text stands, as the JSONx draft and
# other producers write them.
NAMES = {"json": 0, "plain": 1}

_Data = _t.Union[str, bytes, bytearray, memoryview]
_Path = _t.Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]
_Format = _t.Literal["jsonx", "jelement", "jelement-value", "named"]
_Numbers = _t.Literal["fixed16", "shortest", "source"]
_Encoding = _t.Literal["as-is", "declared"]
_Names = _t.Literal["json", "plain"]
_Indent = _t.Union[None, int, _t.Literal["tab"]]

_lib = _errors._lib
_OK, _INPUT, _OUTPUT, _SYNTAX = _errors.OK, _errors.INPUT, _errors.OUTPUT, _errors.SYNTAX
_ARGUMENT, _KEY, _NO_ROOT, _EXISTS, _UNFAITHFUL = (_errors.ARGUMENT, _errors.KEY, _errors.NO_ROOT, _errors.EXISTS,
                                                   _errors.UNFAITHFUL)
# VELMORA_ENCODING_UTF8: a str is text already decoded, whatever it declares.
_DECODED_TEXT = 2

__version__: str = _lib.velmora_version().decode("ascii")


class OptionError(VelmoraError, ValueError):
    """The library refused an option's value (status 1), e.g. indent=9."""


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH" (also __version__)."""
    return str(_lib.velmora_version().decode("ascii"))


def _bytes(data: _Data) -> bytes:
    if isinstance(data, str):
        return data.encode("utf-8")
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    raise TypeError("expected bytes or str, not %s" % type(data).__name__)


def _path(path: _Path) -> bytes:
    """A file path as the library's C string.  A NUL would silently cut the
    path short, so it is refused as open() refuses it; "-" names a file of
    that name, since the library reads it as standard input or output."""
    encoded = _os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    if encoded == b"-":
        return _os.fsencode(_os.curdir + _os.sep) + encoded
    return encoded


def _choice(table: _t.Mapping[str, int], name: object, what: str) -> int:
    try:
        return table[name]  # type: ignore[index]
    except (KeyError, TypeError):
        raise ValueError("unknown %s %r; one of %s" % (what, name, ", ".join(table))) from None


def _format(name: object) -> int:
    return _choice(FORMATS, name, "format")


def _read_format(name: object) -> int:
    """velmora_options.format for jsonx2json: None is 0, the dialect the
    document shows."""
    return 0 if name is None else _format(name)


def _indent(indent: object) -> int:
    """velmora_options.indent for `indent`: None (compact), "tab" or a number
    of spaces, which the library checks (1 to 8; 0 is compact)."""
    if indent is None:
        return 0
    if indent == "tab":
        return -1  # VELMORA_INDENT_TAB
    if isinstance(indent, str):
        raise ValueError("indent is a number of spaces or 'tab', not %r" % indent)
    if isinstance(indent, bool) or not isinstance(indent, int):
        raise TypeError("indent is None, a number of spaces or 'tab', not %r" % (indent,))
    if not -(1 << 31) <= indent < 1 << 31:
        raise OptionError(_ARGUMENT, "indent=%d: spaces from 1 to 8, or 'tab'" % indent)
    return indent


# What velmora_options.temporary_tag may hold.
_TAG = _re.compile(r"[A-Za-z0-9._-]{1,64}\Z")


def _tag(temporary_tag: _t.Union[None, str, bytes]) -> _t.Optional[bytes]:
    if temporary_tag is None:
        return None
    if not isinstance(temporary_tag, (str, bytes)):
        raise TypeError("temporary_tag is a str, not %s" % type(temporary_tag).__name__)
    tag = temporary_tag.encode("ascii", "replace") if isinstance(temporary_tag, str) else temporary_tag
    if not _TAG.match(tag.decode("ascii", "replace")):
        raise ValueError("temporary_tag holds 1 to 64 ASCII letters, digits, '-', '_' and '.', not %r"
                         % (temporary_tag,))
    return tag


def _options(format_code: int = 0, strict: bool = False, no_clobber: bool = False, lf: bool = False,
             numbers: object = "fixed16", encoding: object = "as-is", indent: object = None,
             temporary_tag: _t.Union[None, str, bytes] = None, names: object = "json") -> _library.Options:
    flags = ((_library.STRICT if strict else 0) | (_library.NO_CLOBBER if no_clobber else 0) |
             (_library.LF if lf else 0))
    options = _library.Options(_ctypes.sizeof(_library.Options), format_code, flags, None, _tag(temporary_tag))
    options.numbers = _choice(NUMBERS, numbers, "numbers")
    options.encoding = _choice(ENCODINGS, encoding, "encoding")
    options.indent = _indent(indent)
    options.names = _choice(NAMES, names, "names mode")
    return options


def _key(report: _library.JsonReport) -> bytes:
    """The key bytes the report holds; read by address, since the field's
    own value would stop at a NUL the key may hold ("1\u0000")."""
    held = min(report.key_size, _library.JsonReport.key.size - 1)
    return _ctypes.string_at(_ctypes.addressof(report) + _library.JsonReport.key.offset, held)


def _refused_options(options: _library.Options) -> OptionError:
    return OptionError(_ARGUMENT, "the library refused the options (indent=%d)" % options.indent)


def _failure(status: int, report: _library.Report, path: _t.Optional[str] = None) -> VelmoraError:
    """The exception for a conversion's status other than a file's failure."""
    if status == _NO_ROOT:
        json = report.json
        return NoRootError(json.offset, json.line, json.column, path, report.reason.decode("utf-8", "replace"))
    if status == _KEY:
        return KeyNameError(_key(report.json), report.json.key_size, path)
    if status == _SYNTAX:
        error = report.xml_error
        return XmlSyntaxError(error.message.decode("utf-8", "replace"), error.offset, error.line, error.column, path)
    if status == _UNFAITHFUL:
        return UnfaithfulError(_errors.report_warnings(report, path), path)
    text = _errors.status_text(status)
    return VelmoraError(status, "%s: %s" % (path, text) if path else text)


def _warn(found: _t.Sequence[ConversionWarning], stacklevel: int) -> None:
    for warning in found:
        _warnings.warn(warning, stacklevel=stacklevel + 1)


def _in_memory(function: _t.Any, data: _Data,
               options: _library.Options) -> _t.Tuple[bytes, _t.List[ConversionWarning]]:
    """One in-memory conversion: the result's bytes (the header alone for a
    JSON root that could not be read) and its warnings; raises for every
    failure."""
    text = _bytes(data)
    if isinstance(data, str) and function in (_lib.velmora_xml_to_json_ex, _lib.velmora_jsonx_to_json):
        options.encoding = _DECODED_TEXT
    out, size, report = _ctypes.c_void_p(), _ctypes.c_size_t(), _library.Report()
    report.size = _ctypes.sizeof(report)
    status = function(text, len(text), _ctypes.byref(options), _ctypes.byref(out), _ctypes.byref(size),
                      _ctypes.byref(report))
    if status not in (_OK, _NO_ROOT) or not out.value:
        _lib.velmora_free(out)
        if status == _ARGUMENT:
            raise _refused_options(options)
        raise _failure(status, report)
    try:
        result = _ctypes.string_at(out.value, size.value)
    finally:
        _lib.velmora_free(out)
    return result, _errors.report_warnings(report)


def _json_options(format: object = "jsonx", strict: bool = False, numbers: object = "fixed16") -> _library.Options:
    return _options(_format(format), strict, numbers=numbers)


def _xml_options(strict: bool = False, encoding: object = "as-is", indent: object = None) -> _library.Options:
    return _options(0, strict, encoding=encoding, indent=indent)


def _jsonx_options(format: object = None, names: object = "json", strict: bool = False, encoding: object = None,
                   indent: object = None) -> _library.Options:
    return _options(_read_format(format), strict, encoding="as-is" if encoding is None else encoding, indent=indent,
                    names=names)


def json_to_xml(data: _Data, format: _Format = "jsonx", strict: bool = False, *,
                numbers: _Numbers = "fixed16") -> bytes:
    """JSON text (bytes, or str as UTF-8) to XML bytes, lines ending in LF.

    Text that is not a JSON object or array gives the XML header alone, or
    with strict=True raises NoRootError saying where reading stopped and
    why.  What the XML cannot carry faithfully is warned about
    (ConversionWarning), or with strict=True refused (UnfaithfulError).
    KeyNameError for a key the format cannot write.  `numbers` is one of
    NUMBERS."""
    result, found = _in_memory(_lib.velmora_json_to_xml_ex, data, _json_options(format, strict, numbers))
    _warn(found, 2)
    return result


def xml_to_json(data: _Data, *, strict: bool = False, encoding: _Encoding = "as-is",
                indent: _Indent = None) -> bytes:
    """XML text (bytes, or str as UTF-8) to JSON bytes, without a line end:
    one line of compact JSON, or with `indent` (1 to 8 spaces, or "tab")
    one member or element per line.  XmlSyntaxError when it is malformed;
    with strict=True also when it is not well-formed XML 1.0, and
    UnfaithfulError for what the JSON cannot carry faithfully (otherwise a
    ConversionWarning).  `encoding` is one of ENCODINGS; a str is text
    already decoded, whose declared encoding is not acted on."""
    result, found = _in_memory(_lib.velmora_xml_to_json_ex, data, _xml_options(strict, encoding, indent))
    _warn(found, 2)
    return result


def jsonx_to_json(data: _Data, *, format: _t.Optional[_Format] = None, names: _Names = "json", strict: bool = False,
                  encoding: _t.Optional[_Encoding] = None, indent: _Indent = None) -> bytes:
    """JSONx, or one of its sister dialects, back to the JSON it stands
    for: bytes without a line end, compact or with `indent` as for
    xml_to_json, members in document order, numbers as written.

    `format` is the dialect read (one of FORMATS), by default the one the
    document shows; `names` how keys are read (one of NAMES).  A document
    this reading refuses (malformed, an unknown element, a number that is
    not one, no root element, ...) raises XmlSyntaxError with the reader's
    message and position.  What it reads but cannot give back faithfully
    (a key given twice, an attribute the dialect does not define, bytes
    XML cannot carry) is warned about (ConversionWarning); strict=True
    reads only well-formed XML with every member named and refuses those
    (XmlSyntaxError, UnfaithfulError).  `encoding` as for xml_to_json (None
    is "as-is"); a str is text already decoded."""
    options = _jsonx_options(format, names, strict, encoding, indent)
    result, found = _in_memory(_lib.velmora_jsonx_to_json, data, options)
    _warn(found, 2)
    return result


def _system_reason(code: int) -> str:
    """The system's words for a code of velmora_report.system_error."""
    if _sys.platform == "win32":
        return str(_ctypes.FormatError(code).strip())  # type: ignore[attr-defined]
    return _os.strerror(code)


def _file_failure(status: int, input_path: str, output_path: str, report: _library.Report) -> VelmoraError:
    """The exception for a failed file conversion, from its report, in the
    words of the `velmora` command."""
    if status == _EXISTS:
        return OutputExistsError(output_path)
    if status not in (_INPUT, _OUTPUT):
        return _failure(status, report, input_path)
    opened = status == _INPUT and bool(report.input_opened)
    text = ("cannot read the input" if opened else "cannot open the input" if status == _INPUT else
            "cannot write the output")
    if report.system_error:
        text += ": " + _system_reason(report.system_error)
    kept = _os.fsdecode(report.kept) if status == _OUTPUT and report.kept else None
    if kept:
        text += "; the whole result is in " + kept
    subject = output_path if status == _OUTPUT else input_path
    return VelmoraError(status, "%s: %s" % (subject, text), report.system_error, opened, kept)


class _FileResult(_t.NamedTuple):
    replaced: bool  # an existing output was replaced
    header_only: _t.Optional[NoRootError]  # not raised: the root could not be read, the header written
    warnings: _t.List[ConversionWarning]


def _convert_file(direction: str, input_path: _Path, output_path: _Path, format: _t.Optional[str] = None,
                  strict: bool = False, no_clobber: bool = False, temporary_tag: _t.Union[None, str, bytes] = None,
                  numbers: str = "fixed16", encoding: _t.Optional[str] = None, indent: _Indent = None,
                  lf: bool = False, names: str = "json") -> _FileResult:
    """One file conversion through the library; raises for every failure.
    `format` None is JSONx for json2xml, the dialect shown for jsonx2json;
    `encoding` None is "as-is"."""
    if direction == "json2xml":
        function, code = _lib.velmora_json2xml_file_ex, _format("jsonx" if format is None else format)
    elif direction == "jsonx2json":
        function, code = _lib.velmora_jsonx2json_file, _read_format(format)
    else:
        function, code = _lib.velmora_xml2json_file_ex, 0
    options = _options(code, strict, no_clobber, lf, numbers, "as-is" if encoding is None else encoding, indent,
                       temporary_tag, names)
    source, target = _path(input_path), _path(output_path)
    shown_input, shown_output = _os.fsdecode(input_path), _os.fsdecode(output_path)
    report = _library.Report()
    report.size = _ctypes.sizeof(report)
    status = function(source, target, _ctypes.byref(options), _ctypes.byref(report))
    if status == _ARGUMENT:
        raise _refused_options(options)
    if status == _OK or status == _NO_ROOT and not strict:
        header_only = _failure(status, report, shown_input) if status == _NO_ROOT else None
        return _FileResult(bool(report.output_existed), _t.cast(_t.Optional[NoRootError], header_only),
                           _errors.report_warnings(report, shown_input))
    raise _file_failure(status, shown_input, shown_output, report)


def convert_json2xml(input_path: _Path, output_path: _Path, format: _Format = "jsonx", strict: bool = False, *,
                     no_clobber: bool = False, temporary_tag: _t.Optional[str] = None, numbers: _Numbers = "fixed16",
                     lf: bool = False) -> None:
    """Converts a JSON file into an XML file, lines ending in CR LF (LF
    with lf=True).

    VelmoraError when a file cannot be read or written (with `errno`),
    KeyNameError (naming the file, writing nothing) for a key the format
    cannot write.  A text whose root cannot be read gives a file holding
    the XML header alone; with strict=True it raises NoRootError instead
    (naming the file; positions count lines after CR LF was read as LF)
    and writes nothing: an existing output keeps its bytes.  Warnings and
    strict=True's UnfaithfulError as for json_to_xml, before any output is
    opened.  `numbers` is one of NUMBERS.

    The result is written whole to a temporary file beside the output,
    then put in its place: an existing output (the input itself included,
    reached through symbolic or hard links too) keeps its old bytes until
    the new ones are complete, and a link stays a link.  With
    no_clobber=True an existing output is left as it is and
    OutputExistsError (a FileExistsError) is raised before the input is
    read.  `temporary_tag` (1 to 64 ASCII letters, digits, '-', '_', '.')
    goes into the temporary file's name ".NAME.velmora-TAG-....tmp" in place
    of the process id, so that a caller can find those of a run that died."""
    done = _convert_file("json2xml", input_path, output_path, format, strict, no_clobber, temporary_tag,
                         numbers=numbers, lf=lf)
    _warn(done.warnings, 2)


def convert_xml2json(input_path: _Path, output_path: _Path, *, strict: bool = False, encoding: _Encoding = "as-is",
                     indent: _Indent = None, lf: bool = False, no_clobber: bool = False,
                     temporary_tag: _t.Optional[str] = None) -> None:
    """Converts an XML file into a JSON file; XmlSyntaxError (naming the
    file) for malformed XML, which leaves the output path untouched.
    `strict`, `encoding` and `indent` as for xml_to_json, `lf` and the
    output's rules, `no_clobber` and `temporary_tag` as for
    convert_json2xml."""
    done = _convert_file("xml2json", input_path, output_path, strict=strict, no_clobber=no_clobber,
                         temporary_tag=temporary_tag, encoding=encoding, indent=indent, lf=lf)
    _warn(done.warnings, 2)


def convert_jsonx2json(input_path: _Path, output_path: _Path, *, format: _t.Optional[_Format] = None,
                       names: _Names = "json", strict: bool = False, encoding: _t.Optional[_Encoding] = None,
                       indent: _Indent = None, lf: bool = False, no_clobber: bool = False,
                       temporary_tag: _t.Optional[str] = None) -> None:
    """Converts a JSONx file (or one of a sister dialect) back into a JSON
    file; XmlSyntaxError (naming the file) for a document this reading
    refuses, which leaves the output path untouched.  `format`, `names`,
    `strict`, `encoding` and `indent` as for jsonx_to_json, `lf` and the
    output's rules, `no_clobber` and `temporary_tag` as for
    convert_json2xml."""
    done = _convert_file("jsonx2json", input_path, output_path, format, strict, no_clobber, temporary_tag,
                         encoding=encoding, indent=indent, lf=lf, names=names)
    _warn(done.warnings, 2)
