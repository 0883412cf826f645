"""Velmora: converts documents between JSON and XML.

    import velmora
    velmora.json_to_xml('{"a":[1,true]}')          # b'<?xml ...'
    velmora.xml_to_json(b"<a>x</a>")                # b'{"a":"x"}'
    velmora.convert_json2xml("order.json", "order.xml")
    velmora.json_to_xml("[1,", strict=True)        # raises velmora.NoRootError

The shared library is taken from VELMORA_LIBRARY when set, else from beside
this package, else from the system's library path.
"""

import ctypes
import os

from . import _library

__all__ = [
    "FORMATS", "VelmoraError", "XmlSyntaxError", "NoRootError", "KeyNameError", "json_to_xml", "xml_to_json",
    "convert_json2xml", "convert_xml2json", "version",
]

# The XML dialects json_to_xml and convert_json2xml can write.
FORMATS = {"jsonx": 1, "jelement": 2, "jelement-value": 3, "named": 4}

_OK, _INPUT, _OUTPUT, _SYNTAX, _KEY, _NO_ROOT = 0, 2, 3, 4, 8, 9
_lib = _library.load()


class VelmoraError(Exception):
    """A conversion failed; `status` is the library's velmora_status number.
    When a file could not be read or written, `errno` is the system's reason
    the library left (as in the errno module), 0 where it gave none."""

    def __init__(self, status, text, errno=0):
        super().__init__(text)
        self.status = status
        self.errno = errno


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


class NoRootError(VelmoraError, ValueError):
    """With strict=True: the JSON root could not be read (malformed text, a
    bare value rather than an object or array, a number too large), so the
    result would hold only the XML header.  `offset`, `line` and `column`
    (1-based, in bytes) tell the furthest byte the reader examined."""

    def __init__(self, offset, line, column, path=None):
        where = "%s:%d:%d" % (path, line, column) if path else "%d:%d" % (line, column)
        super().__init__(_NO_ROOT, "%s: %s" % (where, _lib.velmora_status_text(_NO_ROOT).decode("ascii")))
        self.offset = offset
        self.line = line
        self.column = column
        self.path = path


class KeyNameError(VelmoraError, ValueError):
    """The "named" or "jelement-value" format cannot write a key of the
    document as a well-formed name (one starting with a digit; in
    "jelement-value" also "son" and "xmlns").  `key` holds its first bytes
    (at most 255), `key_size` its whole length in bytes."""

    def __init__(self, key, key_size, path=None):
        text = _lib.velmora_status_text(_KEY).decode("ascii")
        super().__init__(_KEY, "%s%s: %r" % (path + ": " if path else "", text, key))
        self.key = key
        self.key_size = key_size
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


def _key(report):
    """The key bytes the report holds; read by address, since the field's
    own value would stop at a NUL the key may hold ("1\u0000")."""
    held = min(report.key_size, _library.JsonReport.key.size - 1)
    return ctypes.string_at(ctypes.addressof(report) + _library.JsonReport.key.offset, held)


def _failure(status, subject, error=None, path=None, report=None, system=0):
    if report is not None and status == _NO_ROOT:
        return NoRootError(report.offset, report.line, report.column, path)
    if report is not None and status == _KEY:
        return KeyNameError(_key(report), report.key_size, path)
    if status == _SYNTAX and error is not None:
        return XmlSyntaxError(error.message.decode("utf-8", "replace"), error.offset, error.line, error.column, path)
    text = _lib.velmora_status_text(status).decode("ascii")
    return VelmoraError(status, "%s: %s" % (subject, text) if subject else text,
                        system if status in (_INPUT, _OUTPUT) else 0)


def _subject(status, input_path, output_path):
    """The file a failure is about: the output when writing it failed."""
    return os.fspath(output_path if status == _OUTPUT else input_path)


def _take(pointer, size):
    try:
        return ctypes.string_at(pointer.value, size.value)
    finally:
        _lib.velmora_free(pointer)


def json_to_xml(data, format="jsonx", strict=False):
    """JSON text (bytes, or str as UTF-8) to XML bytes, lines ending in LF.
    Text that is not a JSON object or array gives the XML header alone, or
    with strict=True raises NoRootError saying where reading stopped.
    KeyNameError for a key the format cannot write."""
    text, code = _bytes(data), _format(format)
    out, size, report = ctypes.c_void_p(), ctypes.c_size_t(), _library.JsonReport()
    status = _lib.velmora_json_to_xml_report(text, len(text), ctypes.byref(out), ctypes.byref(size), code,
                                             ctypes.byref(report))
    if status == _NO_ROOT:
        result = _take(out, size)
        if strict:
            raise _failure(status, None, report=report)
        return result
    if status != _OK:
        raise _failure(status, None, report=report)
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


def convert_json2xml(input_path, output_path, format="jsonx", strict=False):
    """Converts a JSON file into an XML file; VelmoraError when a file
    cannot be read or written, KeyNameError (naming the file, writing
    nothing) for a key the format cannot write.  A text whose root cannot
    be read gives a file holding the XML header alone; with strict=True it
    also raises NoRootError (naming the file; positions count lines after
    CR LF was read as LF), the header-only file written all the same."""
    code = _format(format)
    report = _library.JsonReport()
    status = _lib.velmora_json2xml_file_report(_path(input_path), _path(output_path), code, ctypes.byref(report))
    system = ctypes.get_errno()
    if status == _NO_ROOT and not strict:
        return
    if status != _OK:
        raise _failure(status, _subject(status, input_path, output_path), path=os.fspath(input_path), report=report,
                       system=system)


def convert_xml2json(input_path, output_path):
    """Converts an XML file into a JSON file; XmlSyntaxError (naming the
    file) for malformed XML, which leaves the output path untouched."""
    error = _library.XmlError()
    status = _lib.velmora_xml2json_file(_path(input_path), _path(output_path), ctypes.byref(error))
    system = ctypes.get_errno()
    if status != _OK:
        raise _failure(status, _subject(status, input_path, output_path), error, os.fspath(input_path), system=system)
