"""What a conversion raises or warns: the exception classes and
ConversionWarning, each message in the library's own words."""

import errno as _errno
import typing as _t

from . import _library

_lib = _library.load()

# velmora_status numbers the messages and the callers tell apart.
OK, ARGUMENT, INPUT, OUTPUT, SYNTAX, KEY, NO_ROOT, EXISTS, UNFAITHFUL = 0, 1, 2, 3, 4, 8, 9, 11, 12


def status_text(status: int) -> str:
    return str(_lib.velmora_status_text(status).decode("ascii"))


def _where(path: _t.Optional[str], line: int, column: int) -> str:
    return "%s:%d:%d" % (path, line, column) if path else "%d:%d" % (line, column)


class VelmoraError(Exception):
    """A conversion failed; `status` is the library's velmora_status number.

    When a file could not be read or written (status 2 or 3), `errno` is
    the system's reason as the library reported it, 0 where it gave none:
    an errno number (errno.ENOENT, errno.EACCES, ...) on POSIX systems, and
    on Windows the code of GetLastError() (e.g. 2 for ERROR_FILE_NOT_FOUND,
    5 for ERROR_ACCESS_DENIED), not a C errno value; the message ends with
    the system's words for it.  `input_opened` tells, for status 2, that
    the input opened but could not be read.  `kept` is the path of a
    temporary file holding the whole result when copying it over an
    existing output failed part-way (the output's old bytes are then
    lost), else None."""

    status: int
    errno: int
    input_opened: bool
    kept: _t.Optional[str]

    def __init__(self, status: int, text: str, errno: int = 0, input_opened: bool = False,
                 kept: _t.Optional[str] = None) -> None:
        super().__init__(text)
        self.status = status
        self.errno = errno
        self.input_opened = input_opened
        self.kept = kept

    def __reduce__(self) -> _t.Tuple[_t.Any, ...]:
        # Pickled whole (a Dask task's failure travels so), whatever the
        # subclass's constructor takes.
        state = dict(self.__dict__)
        for name in ("errno", "strerror", "filename"):
            if hasattr(self, name):
                state[name] = getattr(self, name)
        return _rebuilt, (type(self), self.args, state)


def _rebuilt(cls: _t.Type[BaseException], args: _t.Tuple[_t.Any, ...], state: _t.Dict[str, _t.Any]) -> BaseException:
    error = cls.__new__(cls, *args)
    error.args = args
    for name, value in state.items():
        setattr(error, name, value)
    return error


class XmlSyntaxError(VelmoraError, ValueError):
    """Malformed XML (with strict=True also XML that is not well-formed
    XML 1.0): the parser's message and where, as a byte offset and a
    1-based line and column (in bytes)."""

    message: str
    offset: int
    line: int
    column: int
    path: _t.Optional[str]

    def __init__(self, message: str, offset: int, line: int, column: int, path: _t.Optional[str] = None) -> None:
        super().__init__(SYNTAX, "%s: %s" % (_where(path, line, column), message))
        self.message = message
        self.offset = offset
        self.line = line
        self.column = column
        self.path = path


class NoRootError(VelmoraError, ValueError):
    """With strict=True: the JSON root could not be read (malformed text, a
    bare value rather than an object or array, a number too large), so the
    result would hold only the XML header.  `offset`, `line` and `column`
    (1-based, in bytes) tell the furthest byte the reader examined,
    `reason` the library's words for what it found there ("expected a
    value"; "" from a library that gives none)."""

    offset: int
    line: int
    column: int
    path: _t.Optional[str]
    reason: str

    def __init__(self, offset: int, line: int, column: int, path: _t.Optional[str] = None, reason: str = "") -> None:
        text = status_text(NO_ROOT) + (": " + reason if reason else "")
        super().__init__(NO_ROOT, "%s: %s" % (_where(path, line, column), text))
        self.offset = offset
        self.line = line
        self.column = column
        self.path = path
        self.reason = reason


def shown_key(key: bytes, key_size: int) -> str:
    """A key as a message shows it: as text in double quotes, with JSON's
    escapes for quotes, backslashes and control characters, bytes that are
    not UTF-8 as \\xNN, and "..." when the report held only its start."""
    shown = []
    for c in key.decode("utf-8", "surrogateescape"):
        code = ord(c)
        if c in _ESCAPES:
            shown.append(_ESCAPES[c])
        elif 0xDC80 <= code <= 0xDCFF:
            shown.append("\\x%02x" % (code - 0xDC00))
        elif code < 0x20 or code == 0x7F:
            shown.append("\\u%04x" % code)
        else:
            shown.append(c)
    return '"' + "".join(shown) + ('..."' if len(key) < key_size else '"')


_ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}


class KeyNameError(VelmoraError, ValueError):
    """The "named" or "jelement-value" format cannot write a key of the
    document as a well-formed name (one starting with a digit; in
    "jelement-value" also "son" and "xmlns").  `key` holds its first bytes
    (at most 255), `key_size` its whole length in bytes."""

    key: bytes
    key_size: int
    path: _t.Optional[str]

    def __init__(self, key: bytes, key_size: int, path: _t.Optional[str] = None) -> None:
        text = status_text(KEY)
        super().__init__(KEY, "%s%s: %s" % (path + ": " if path else "", text, shown_key(key, key_size)))
        self.key = key
        self.key_size = key_size
        self.path = path


class OutputExistsError(VelmoraError, FileExistsError):
    """With no_clobber=True: the output path named an existing file (or
    link), which was left as it is; nothing was read.  Also a
    FileExistsError, as open(path, "x") raises, with `filename` the output
    path and `errno` errno.EEXIST."""

    def __init__(self, path: str) -> None:
        text = status_text(EXISTS)
        VelmoraError.__init__(self, EXISTS, "%s: %s" % (path, text), _errno.EEXIST)
        self.strerror = text
        self.filename = path

    def __str__(self) -> str:
        return str(self.args[0])


class ConversionWarning(UserWarning):
    """What a conversion could not carry faithfully into its output, one
    warning per kind: `kind` is the library's fixed text for it (e.g.
    "duplicate keys, the last value kept"), `code` its
    velmora_warning_kind number, `count` how many cases there were and
    `offset`, `line`, `column` (1-based, in bytes) where the first is.
    `path` names the input file, None in memory.  A UserWarning, so that
    the warnings filters apply ("error" turns it into an exception);
    strict=True refuses such a conversion instead (UnfaithfulError)."""

    code: int
    kind: str
    count: int
    offset: int
    line: int
    column: int
    path: _t.Optional[str]

    def __init__(self, code: int, kind: str, count: int, offset: int, line: int, column: int,
                 path: _t.Optional[str] = None) -> None:
        super().__init__("%s: %s (%d in all, the first here)" % (_where(path, line, column), kind, count))
        self.code, self.kind, self.count = code, kind, count
        self.offset, self.line, self.column, self.path = offset, line, column, path

    def __reduce__(self) -> _t.Tuple[_t.Any, ...]:
        return (type(self), (self.code, self.kind, self.count, self.offset, self.line, self.column, self.path))


class UnfaithfulError(VelmoraError, ValueError):
    """With strict=True: the output could not have carried the input
    faithfully, so nothing was written.  `warnings` lists what, as the
    ConversionWarning objects the conversion would have warned with."""

    warnings: _t.List[ConversionWarning]
    path: _t.Optional[str]

    def __init__(self, warnings: _t.List[ConversionWarning], path: _t.Optional[str] = None) -> None:
        what = "; ".join("%s at %d:%d (%d)" % (w.kind, w.line, w.column, w.count) for w in warnings)
        super().__init__(UNFAITHFUL, "%s%s: %s" % (path + ": " if path else "", status_text(UNFAITHFUL), what))
        self.warnings = list(warnings)
        self.path = path


def report_warnings(report: _library.Report, path: _t.Optional[str] = None) -> _t.List[ConversionWarning]:
    """The report's warnings, one per kind that has any, by the first
    case's position (kinds in their order where two share one)."""
    found = []
    for code, slot in enumerate(report.warnings):
        if not slot.count:
            continue
        text = _lib.velmora_warning_text(code)
        kind = text.decode("ascii") if text else "warning %d" % code
        found.append(ConversionWarning(code, kind, slot.count, slot.offset, slot.line, slot.column, path))
    return sorted(found, key=lambda warning: warning.offset)
