"""Velmora: converts documents between JSON and XML.

    import velmora
    velmora.json_to_xml('{"a":[1,true]}')          # b'<?xml ...'
    velmora.xml_to_json(b"<a>x</a>")                # b'{"a":"x"}'
    velmora.convert_json2xml("order.json", "order.xml")
    velmora.json_to_xml("[1,", strict=True)        # raises velmora.NoRootError
    velmora.convert_xml2json("a.xml", "a.json", no_clobber=True)  # FileExistsError when a.json is there

The shared library is taken from VELMORA_LIBRARY when set, else from beside
this package, else from the system's library path.
"""

import ctypes
import errno as _errno
import os
import re
import sys

from . import _library

__all__ = [
    "FORMATS", "VelmoraError", "XmlSyntaxError", "NoRootError", "KeyNameError", "OutputExistsError", "json_to_xml",
    "xml_to_json", "convert_json2xml", "convert_xml2json", "version",
]

# The XML dialects json_to_xml and convert_json2xml can write.
FORMATS = {"jsonx": 1, "jelement": 2, "jelement-value": 3, "named": 4}

_OK, _INPUT, _OUTPUT, _SYNTAX, _KEY, _NO_ROOT, _EXISTS = 0, 2, 3, 4, 8, 9, 11
_lib = _library.load()


class VelmoraError(Exception):
    """A conversion failed; `status` is the library's velmora_status number.

    When a file could not be read or written (status 2 or 3), `errno` is
    the system's reason as the library reported it, 0 where it gave none:
    an errno number (errno.ENOENT, errno.EACCES, ...) on POSIX systems, and
    on Windows the code of GetLastError() (e.g. 2 for ERROR_FILE_NOT_FOUND,
    5 for ERROR_ACCESS_DENIED), not a C errno value.  `input_opened` tells,
    for status 2, that the input opened but could not be read.  `kept` is
    the path of a temporary file holding the whole result when copying it
    over an existing output failed part-way (the output's old bytes are
    then lost), else None."""

    def __init__(self, status, text, errno=0, input_opened=False, kept=None):
        super().__init__(text)
        self.status = status
        self.errno = errno
        self.input_opened = input_opened
        self.kept = kept

    def __reduce__(self):
        # Pickled whole (a Dask task's failure travels so), whatever the
        # subclass's constructor takes.
        state = dict(self.__dict__)
        for name in ("errno", "strerror", "filename"):
            if hasattr(self, name):
                state[name] = getattr(self, name)
        return _rebuilt, (type(self), self.args, state)


def _rebuilt(cls, args, state):
    error = cls.__new__(cls, *args)
    error.args = args
    for name, value in state.items():
        setattr(error, name, value)
    return error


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


class OutputExistsError(VelmoraError, FileExistsError):
    """With no_clobber=True: the output path named an existing file (or
    link), which was left as it is; nothing was read.  Also a
    FileExistsError, as open(path, "x") raises, with `filename` the output
    path and `errno` errno.EEXIST."""

    def __init__(self, path):
        text = _lib.velmora_status_text(_EXISTS).decode("ascii")
        VelmoraError.__init__(self, _EXISTS, "%s: %s" % (path, text), _errno.EEXIST)
        self.strerror = text
        self.filename = path

    def __str__(self):
        return self.args[0]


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


def _failure(status, subject, error=None, path=None, report=None):
    if report is not None and status == _NO_ROOT:
        return NoRootError(report.offset, report.line, report.column, path)
    if report is not None and status == _KEY:
        return KeyNameError(_key(report), report.key_size, path)
    if status == _SYNTAX and error is not None:
        return XmlSyntaxError(error.message.decode("utf-8", "replace"), error.offset, error.line, error.column, path)
    text = _lib.velmora_status_text(status).decode("ascii")
    return VelmoraError(status, "%s: %s" % (subject, text) if subject else text)


def _system_reason(code):
    """The system's words for a code of velmora_report.system_error."""
    if sys.platform == "win32":
        return ctypes.FormatError(code).strip()
    return os.strerror(code)


def _file_failure(status, input_path, output_path, report):
    """The exception for a failed file conversion, from its report."""
    input_path, output_path = os.fspath(input_path), os.fspath(output_path)
    if status == _EXISTS:
        return OutputExistsError(output_path)
    if status not in (_INPUT, _OUTPUT):
        return _failure(status, input_path, report.xml_error, input_path, report.json)
    opened = status == _INPUT and bool(report.input_opened)
    text = "cannot read input" if opened else _lib.velmora_status_text(status).decode("ascii")
    if report.system_error:
        text += ": " + _system_reason(report.system_error)
    kept = os.fsdecode(report.kept) if status == _OUTPUT and report.kept else None
    if kept:
        text += "; the whole result is in " + kept
    subject = output_path if status == _OUTPUT else input_path
    return VelmoraError(status, "%s: %s" % (subject, text), report.system_error, opened, kept)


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


# What velmora_options.temporary_tag may hold.
_TAG = re.compile(r"[A-Za-z0-9._-]{1,64}\Z")


def _options(format_code, strict, no_clobber, temporary_tag):
    flags = (_library.STRICT if strict else 0) | (_library.NO_CLOBBER if no_clobber else 0)
    tag = None
    if temporary_tag is not None:
        if not isinstance(temporary_tag, (str, bytes)):
            raise TypeError("temporary_tag is a str, not %s" % type(temporary_tag).__name__)
        tag = temporary_tag.encode("ascii", "replace") if isinstance(temporary_tag, str) else temporary_tag
        if not _TAG.match(tag.decode("ascii", "replace")):
            raise ValueError("temporary_tag holds 1 to 64 ASCII letters, digits, '-', '_' and '.', not %r"
                             % (temporary_tag,))
    return _library.Options(ctypes.sizeof(_library.Options), format_code, flags, None, tag)


def _convert_file(direction, input_path, output_path, format="jsonx", strict=False, no_clobber=False,
                  temporary_tag=None):
    """One file conversion through the library: (replaced, header_only),
    `replaced` True when an existing output was replaced, `header_only` a
    NoRootError (not raised) when a JSON text whose root could not be read
    was written as the XML header alone.  Raises for every failure."""
    if direction == "json2xml":
        function, code = _lib.velmora_json2xml_file_ex, _format(format)
    else:
        function, code = _lib.velmora_xml2json_file_ex, 0
    options = _options(code, strict, no_clobber, temporary_tag)
    source, target = _path(input_path), _path(output_path)
    report = _library.Report()
    report.size = ctypes.sizeof(report)
    status = function(source, target, ctypes.byref(options), ctypes.byref(report))
    if status == _OK:
        return bool(report.output_existed), None
    if status == _NO_ROOT and not strict:
        return bool(report.output_existed), _failure(status, None, path=os.fspath(input_path), report=report.json)
    raise _file_failure(status, input_path, output_path, report)


def convert_json2xml(input_path, output_path, format="jsonx", strict=False, *, no_clobber=False,
                     temporary_tag=None):
    """Converts a JSON file into an XML file.

    VelmoraError when a file cannot be read or written (with `errno`),
    KeyNameError (naming the file, writing nothing) for a key the format
    cannot write.  A text whose root cannot be read gives a file holding
    the XML header alone; with strict=True it raises NoRootError instead
    (naming the file; positions count lines after CR LF was read as LF)
    and writes nothing: an existing output keeps its bytes.

    The result is written whole to a temporary file beside the output,
    then put in its place: an existing output (the input itself included,
    reached through symbolic or hard links too) keeps its old bytes until
    the new ones are complete, and a link stays a link.  With
    no_clobber=True an existing output is left as it is and
    OutputExistsError (a FileExistsError) is raised before the input is
    read.  `temporary_tag` (1 to 64 ASCII letters, digits, '-', '_', '.')
    goes into the temporary file's name ".NAME.velmora-TAG-....tmp" in place
    of the process id, so that a caller can find those of a run that died."""
    _convert_file("json2xml", input_path, output_path, format, strict, no_clobber, temporary_tag)


def convert_xml2json(input_path, output_path, *, no_clobber=False, temporary_tag=None):
    """Converts an XML file into a JSON file; XmlSyntaxError (naming the
    file) for malformed XML, which leaves the output path untouched.
    VelmoraError and the output's rules, `no_clobber` and `temporary_tag`
    as for convert_json2xml."""
    _convert_file("xml2json", input_path, output_path, no_clobber=no_clobber, temporary_tag=temporary_tag)
