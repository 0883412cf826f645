"""Velmora: converts documents between JSON and XML.

    import velmora
    velmora.json_to_xml('{"a":[1,true]}')          # b'<?xml ...'
    velmora.xml_to_json(b"<a>x</a>")                # b'{"a":"x"}'
    velmora.convert_json2xml("order.json", "order.xml")

The shared library is taken from VELMORA_LIBRARY when set, else from beside
this package, else from the system's library path.
"""

import ctypes
import os

from . import _library

__all__ = [
    "FORMATS", "VelmoraError", "XmlSyntaxError", "json_to_xml", "xml_to_json",
    "convert_json2xml", "convert_xml2json", "version",
]

# The XML dialects json_to_xml and convert_json2xml can write.
FORMATS = {"jsonx": 1, "jelement": 2, "jelement-value": 3, "named": 4}

_OK, _OUTPUT, _SYNTAX = 0, 3, 4
_lib = _library.load()


class VelmoraError(Exception):
    """A conversion failed; `status` is the library's velmora_status number."""

    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


class XmlSyntaxError(VelmoraError, ValueError):
    """Malformed XML: the parser's message and where, as a byte offset and
    a 1-based line and column (in bytes)."""

    def __init__(self, message, offset, line, column, path=None):
        where = "%s:%d:%d" % (path, line, column) if path else "%d:%d" % (line, column)
        super().__init__(_SYNTAX, "%s: %s" % (where, message))
        self.message = message
        self.offset = offset
        self.line = line
        self.column = column
        self.path = path


def version():
    return _lib.velmora_version().decode("ascii")


def _bytes(data):
    if isinstance(data, str):
        return data.encode("utf-8")
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    raise TypeError("expected bytes or str, not %s" % type(data).__name__)


def _path(path):
    """A file path as the library's C string.  A NUL would silently cut the
    path short, so it is refused as open() refuses it; "-" names a file of
    that name, since the library reads it as standard input or output."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    if encoded == b"-":
        return os.fsencode(os.curdir + os.sep) + encoded
    return encoded


def _format(name):
    try:
        return FORMATS[name]
    except KeyError:
        raise ValueError("unknown format %r; one of %s" % (name, ", ".join(FORMATS))) from None


def _failure(status, subject, error=None, path=None):
    if status == _SYNTAX and error is not None:
        return XmlSyntaxError(error.message.decode("utf-8", "replace"), error.offset, error.line, error.column, path)
    text = _lib.velmora_status_text(status).decode("ascii")
    return VelmoraError(status, "%s: %s" % (subject, text) if subject else text)


def _subject(status, input_path, output_path):
    """The file a failure is about: the output when writing it failed."""
    return os.fspath(output_path if status == _OUTPUT else input_path)


def _take(pointer, size):
    try:
        return ctypes.string_at(pointer.value, size.value)
    finally:
        _lib.velmora_free(pointer)


def json_to_xml(data, format="jsonx"):
    """JSON text (bytes, or str as UTF-8) to XML bytes, lines ending in LF.
    Text that is not a JSON object or array gives the XML header alone."""
    text, code = _bytes(data), _format(format)
    out, size = ctypes.c_void_p(), ctypes.c_size_t()
    status = _lib.velmora_json_to_xml_format(text, len(text), ctypes.byref(out), ctypes.byref(size), code)
    if status != _OK:
        raise _failure(status, None)
    return _take(out, size)


def xml_to_json(data):
    """XML text (bytes, or str as UTF-8) to one line of compact JSON bytes;
    XmlSyntaxError when it is malformed."""
    text = _bytes(data)
    out, size, error = ctypes.c_void_p(), ctypes.c_size_t(), _library.XmlError()
    status = _lib.velmora_xml_to_json(text, len(text), ctypes.byref(out), ctypes.byref(size), ctypes.byref(error))
    if status != _OK:
        raise _failure(status, None, error)
    return _take(out, size)


def convert_json2xml(input_path, output_path, format="jsonx"):
    """Converts a JSON file into an XML file; VelmoraError when a file
    cannot be read or written."""
    code = _format(format)
    status = _lib.velmora_json2xml_file_format(_path(input_path), _path(output_path), code)
    if status != _OK:
        raise _failure(status, _subject(status, input_path, output_path))


def convert_xml2json(input_path, output_path):
    """Converts an XML file into a JSON file; XmlSyntaxError (naming the
    file) for malformed XML, which leaves the output path untouched."""
    error = _library.XmlError()
    status = _lib.velmora_xml2json_file(_path(input_path), _path(output_path), ctypes.byref(error))
    if status != _OK:
        raise _failure(status, _subject(status, input_path, output_path), error, os.fspath(input_path))
