"""The `velmora` command's batch rules, for files converted on other
processes: which files a batch takes and where each result goes, how one
result is written (a temporary file renamed into place), and the words
that report a failure.  The command is the reference; where this module
differs from it, this module is wrong.

Paths stay as the user gave them for the messages; the conversions get
the same paths made absolute from the client's working folder, since a
worker runs in a folder of its own (on a machine of its own).
"""

import ctypes
import errno
import math
import os
import stat
from typing import NamedTuple

import velmora

EXTENSIONS = {"json2xml": (".json", ".xml"), "xml2json": (".xml", ".json")}

_INPUT, _OUTPUT = 2, 3
# A name taken by a file of an earlier attempt at the same job.
_ATTEMPTS = 16


class Job:
    """One input, its output and, when it must not be converted, the reason.
    `source` and `target` are the paths a worker opens."""

    __slots__ = ("input", "output", "source", "target", "bytes", "refusal")

    def __init__(self, input, output="", bytes=0, refusal=""):
        self.input, self.output, self.bytes, self.refusal = input, output, bytes, refusal
        self.source = self.target = ""


class Plan:
    def __init__(self):
        self.jobs = []
        self.notes = []  # warnings that are no failure, e.g. an empty folder


# ---- texts ------------------------------------------------------------------

def shown_path(path):
    """A path as the messages show it: in double quotes with C escapes when
    it holds a control byte (a newline would break the message's line)."""
    raw = os.fsencode(path)
    if all(c >= 0x20 and c != 0x7F for c in raw):
        return path
    return os.fsdecode(b'"' + _escaped(raw) + b'"')


def _escaped(raw):
    escapes = {0x0A: b"\\n", 0x0D: b"\\r", 0x09: b"\\t", 0x22: b'\\"', 0x5C: b"\\\\"}
    quoted = bytearray()
    for c in raw:
        if c in escapes:
            quoted += escapes[c]
        elif c < 0x20 or c == 0x7F:
            quoted += b"\\%03o" % c
        else:
            quoted.append(c)
    return bytes(quoted)


def cannot_write(output, reason=""):
    return "velmora: " + shown_path(output) + ": cannot write the output" + (": " + reason if reason else "")


def _cannot_convert(input, opened, reason):
    return ("velmora: " + shown_path(input) + (": cannot read the input" if opened else ": cannot open the input") +
            (": " + reason if reason else ""))


def shown_key(key, key_size):
    """A refused key as the messages show it: its first 48 bytes at most
    (not splitting a UTF-8 character), quoted and escaped as shown_path,
    "..." inside the quotes when cut."""
    shown = min(len(key), 48)
    if shown < key_size:
        while shown > 0 and key[shown] & 0xC0 == 0x80:
            shown -= 1
    return os.fsdecode(b'"' + _escaped(key[:shown]) + (b'..."' if shown < key_size else b'"'))


def format_bytes(count):
    """Decimal units, as file managers show them: "512 B", "1.5 kB", "412 MB"."""
    if count < 1000:
        return "%d B" % count
    units = ("kB", "MB", "GB", "TB", "PB", "EB")
    value, unit = count / 1000, 0
    while value >= 999.5 and unit + 1 < len(units):
        value /= 1000
        unit += 1
    return ("%.1f %s" if value < 9.95 else "%.0f %s") % (value, units[unit])


def summary_line(converted, failed, count, seconds):
    return "%d converted, %d failed, %s in %.1f s" % (converted, failed, format_bytes(count), seconds)


def _left(seconds):
    if seconds < 99.5:
        return "%.0f s left" % seconds
    if seconds < 99.5 * 60:
        return "%.0f min left" % (seconds / 60)
    return "%.0f h left" % (seconds / 3600)


def progress_line(done, total, bytes_done, bytes_total, seconds):
    """The command's progress bar, at most 79 columns."""
    width = 24
    filled = done * width // total if total else width
    line = "[" + "#" * filled + "." * (width - filled) + "] %d/%d files" % (done, total)
    if done and seconds > 0:
        rate = bytes_done / seconds
        line += "  " + format_bytes(int(math.floor(rate + 0.5))) + "/s"
        settled = seconds >= 1.0 and bytes_done >= bytes_total // 100 + (1 if bytes_total % 100 else 0)
        if done < total and settled:
            left = (bytes_total - bytes_done) / rate if bytes_done else seconds * (total - done) / done
            line += "  " + _left(left)
    return line[:79]


# ---- paths ------------------------------------------------------------------

def _split(path):
    """"a/b.xml" gives "a/" and "b.xml"; "b.xml" gives "" and "b.xml"."""
    cut = path.rfind("/") + 1
    return path[:cut], path[cut:]


def _extension(name):
    if name in ("", ".", ".."):
        return ""
    dot = name.rfind(".")
    return name[dot:] if dot > 0 else ""


def _with_extension(path, extension):
    folder, name = _split(path)
    old = _extension(name)
    return folder + (name[: len(name) - len(old)] if old else name) + extension


def _join(folder, relative):
    return folder + relative if not folder or folder.endswith("/") else folder + "/" + relative


def _size(path):
    try:
        info = os.stat(path)
    except (OSError, ValueError):
        return 0
    return info.st_size if stat.S_ISREG(info.st_mode) else 0


def _identity(path):
    """Paths as the file system resolves them: "a/../b.xml" and "b.xml" are one."""
    try:
        return os.path.realpath(path)
    except (OSError, ValueError):
        return os.path.normpath(path)


def _exists(path):
    try:
        os.stat(path)
        return True
    except (OSError, ValueError):
        return False


def _is_directory(path):
    try:
        return stat.S_ISDIR(os.stat(path).st_mode)
    except (OSError, ValueError):
        return False


def create_directories(folder):
    """Makes `folder` and its parents; the system's reason when it cannot.
    An existing file in its place is "Not a directory", as the command says."""
    try:
        if stat.S_ISDIR(os.stat(folder).st_mode):
            return ""
        return os.strerror(errno.ENOTDIR)
    except OSError as error:
        if error.errno not in (errno.ENOENT, errno.ENOTDIR):
            return os.strerror(error.errno)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        return os.strerror(error.errno or errno.EIO)
    return ""


# ---- the plan -----------------------------------------------------------------

def _found_in(folder, extension):
    """The regular files below `folder` (symbolic links followed for files,
    never into folders, unreadable subfolders skipped) whose extension is
    `extension` in any case, as lists of path components; and the system's
    reason when the folder could not be read through."""
    found, pending, wanted = [], [()], extension.encode("ascii")
    while pending:
        parts = pending.pop()
        try:
            with os.scandir(_join(folder, "/".join(parts)) if parts else folder) as entries:
                for entry in entries:
                    try:
                        if entry.is_dir(follow_symlinks=False):
                            pending.append(parts + (entry.name,))
                        elif entry.is_file() and os.fsencode(_extension(entry.name)).lower() == wanted:
                            found.append(parts + (entry.name,))
                    except OSError:
                        continue
        except PermissionError:
            continue
        except OSError as error:
            return found, os.strerror(error.errno or errno.EIO)
    # Sorted as paths compare: component by component, byte by byte.
    found.sort(key=lambda parts: [os.fsencode(p) for p in parts])
    return found, ""


def _add_folder(plan, operand, out_dir, extensions):
    found, reason = _found_in(operand, extensions[0])
    if reason:
        plan.jobs.append(Job(operand, refusal="velmora: " + shown_path(operand) + ": cannot read the folder: " + reason))
    elif not found:
        plan.notes.append("velmora: " + shown_path(operand) + ": no *" + extensions[0] + " files")
    for parts in found:
        path = _join(operand, "/".join(parts))
        output = _join(out_dir, "/".join(parts)) if out_dir else path
        plan.jobs.append(Job(path, _with_extension(output, extensions[1]), _size(path)))


def _refuse_clashes(plan):
    first_for_output = {}
    for job in plan.jobs:
        if job.refusal:
            continue
        out = _identity(job.output)
        # An input that is not there is no output to protect: the
        # conversion says it cannot open it, whatever its name.
        if out == _identity(job.input) and _exists(job.input):
            job.refusal = "velmora: " + shown_path(job.input) + ": the output would replace the input"
            continue
        first = first_for_output.setdefault(out, job)
        if first is not job:
            job.refusal = ("velmora: " + shown_path(job.input) + ": same output " + shown_path(job.output) + " as " +
                           shown_path(first.input))


def plan_batch(direction, operands, out_dir="", recursive=False, cwd=None):
    """The operands in order; a folder (with `recursive`) gives its files of
    the direction's extension in sorted order, their subfolders repeated
    under `out_dir`.  A folder without `recursive`, an output that would
    replace its input and a second job for the same output are refused."""
    extensions = EXTENSIONS[direction]
    plan = Plan()
    for operand in operands:
        if _is_directory(operand):
            if recursive:
                _add_folder(plan, operand, out_dir, extensions)
            else:
                plan.jobs.append(Job(operand, refusal="velmora: " + shown_path(operand) +
                                     ": is a folder (-r converts the files in it)"))
            continue
        # A missing or unreadable file is left to the conversion, which
        # names the reason.
        name = _split(operand)[1]
        output = _join(out_dir, name) if out_dir else operand
        plan.jobs.append(Job(operand, _with_extension(output, extensions[1]), _size(operand)))
    _refuse_clashes(plan)
    cwd = os.getcwd() if cwd is None else cwd
    for job in plan.jobs:
        job.source, job.target = absolute(job.input, cwd), absolute(job.output, cwd)
    return plan


def absolute(path, cwd):
    return path if not path or os.path.isabs(path) else os.path.join(cwd, path)


# ---- one conversion, as the command writes it ---------------------------------

try:
    _libc = ctypes.CDLL(None, use_errno=True)
    _faccessat = _libc.faccessat
    _faccessat.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
except (OSError, AttributeError):
    _faccessat = None


def _write_refusal(path):
    """The reason this process may not write `path` (its effective ids), or ""."""
    if _faccessat is not None:
        at_fdcwd, w_ok, at_eaccess = -100, 2, 0x200
        if _faccessat(at_fdcwd, os.fsencode(path), w_ok, at_eaccess) == 0:
            return ""
        return os.strerror(ctypes.get_errno())
    return "" if os.access(path, os.W_OK, effective_ids=True) else os.strerror(errno.EACCES)


class _Output:
    __slots__ = ("kind", "mode", "owner", "group", "writable", "reason")

    def __init__(self):
        self.kind, self.mode, self.owner, self.group, self.writable, self.reason = "absent", 0, 0, 0, True, ""


def _examine(path):
    state = _Output()
    try:
        link = os.lstat(path)
    except OSError:
        return state  # absent, or its folder is at fault: creating the temporary file says why
    target, reached = link, True
    if stat.S_ISLNK(link.st_mode):
        try:
            target = os.stat(path)
        except OSError:
            reached = False
    if reached and stat.S_ISDIR(target.st_mode):
        state.kind, state.reason = "folder", os.strerror(errno.EISDIR)
        return state
    if stat.S_ISREG(link.st_mode) and link.st_nlink == 1:
        state.kind, state.mode, state.owner, state.group = "replaceable", link.st_mode & 0o7777, link.st_uid, link.st_gid
    else:
        state.kind = "direct"  # a device, FIFO, symbolic link or file of several links: written in place
    if reached:
        state.reason = _write_refusal(path)
        state.writable = not state.reason
    return state


def input_failure(path):
    """Why `path` could not be converted, found by opening and reading it
    again: (opened, reason); the reason is "" when the failure does not repeat."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)
    except OSError as error:
        return False, os.strerror(error.errno)
    try:
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            return True, os.strerror(errno.EISDIR)
        if stat.S_ISREG(info.st_mode):
            os.read(fd, 1)
        return True, ""
    except OSError as error:
        return True, os.strerror(error.errno)
    finally:
        os.close(fd)


def _refused(job, reason):
    """An output refused before converting; a missing input is still named first."""
    opened, why = input_failure(job.source)
    return cannot_write(job.output, reason) if opened and not why else _cannot_convert(job.input, opened, why)


class Conversion(NamedTuple):
    """What every job of a batch does: the direction, and for json2xml the
    format's name and whether a header-only result fails (--strict)."""

    direction: str
    format: str = "jsonx"
    strict: bool = False


def _convert(how, source, target):
    """None when converted, else the binding's error.  A header-only JSON
    result is a NoRootError, its file written all the same."""
    try:
        if how.direction == "xml2json":
            velmora.convert_xml2json(source, target)
        else:
            velmora.convert_json2xml(source, target, how.format, strict=True)
    except velmora.VelmoraError as error:
        return error
    return None


def _status_text(status):
    return velmora._lib.velmora_status_text(status).decode("ascii")


def _no_root_reason(error):
    return "%s (parsing stopped at line %d, column %d)" % (_status_text(error.status), error.line, error.column)


def _failure_text(how, job, error):
    if isinstance(error, velmora.XmlSyntaxError):
        return "%s:%d:%d: %s" % (shown_path(job.input), error.line, error.column, error.message)
    if isinstance(error, velmora.NoRootError):
        return "velmora: " + shown_path(job.input) + ": " + _no_root_reason(error)
    if isinstance(error, velmora.KeyNameError):
        return "velmora: %s: the key %s cannot be written as --format %s" % (
            shown_path(job.input), shown_key(error.key, error.key_size), how.format)
    if error.status == _INPUT:
        # The library tells no reason: opening and reading again does.
        opened, reason = input_failure(job.source)
        return _cannot_convert(job.input, opened, reason)
    if error.status == _OUTPUT:
        return cannot_write(job.output, os.strerror(error.errno) if error.errno else "")
    return "velmora: " + shown_path(job.input) + ": " + _status_text(error.status)


def _outcome(how, job, error):
    """(warning, failure) for the result of a conversion, "" for none: a
    header-only result warns, or fails when strict."""
    if error is None:
        return "", ""
    if isinstance(error, velmora.NoRootError) and not how.strict:
        return ("velmora: " + shown_path(job.input) + ": " + _no_root_reason(error) +
                "; the output holds only the header"), ""
    return "", _failure_text(how, job, error)


def _in_place(how, job):
    return _outcome(how, job, _convert(how, job.source, job.target))


def temporary_name(name, run, index, attempt, limit):
    """The hidden temporary name of the output `name` for job `index` of run
    `run`: ".NAME.velmora-RUN-INDEX.tmp", or ".velmora-RUN-INDEX.tmp" when
    that would pass the file system's `limit` for a name."""
    suffix = ".velmora-%s-%d%s.tmp" % (run, index, "-%d" % attempt if attempt else "")
    full = "." + name + suffix
    return full if len(os.fsencode(full)) <= limit else suffix


def is_temporary_of(name, run):
    """Whether `name` is a temporary name that run `run` may have made."""
    marker = ".velmora-%s-" % run
    return name.endswith(".tmp") and marker in name


def _name_limit(folder):
    try:
        limit = os.pathconf(folder or ".", "PC_NAME_MAX")
    except (OSError, ValueError):
        limit = -1
    return limit if limit > 0 else 255


def _create(path, private):
    """"created", "exists", "refused" (nothing can be made in that folder) or "failed"."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC | os.O_NOCTTY,
                     0o600 if private else 0o666)
    except OSError as error:
        if error.errno == errno.EEXIST:
            return "exists", os.strerror(error.errno)
        refusing = (errno.ENOENT, errno.ENOTDIR, errno.EACCES, errno.EROFS, errno.ELOOP)
        return ("refused" if error.errno in refusing else "failed"), os.strerror(error.errno)
    os.close(fd)
    return "created", ""


def _take_owner(path, state):
    try:
        info = os.stat(path)
        if (info.st_uid, info.st_gid) != (state.owner, state.group):
            os.chown(path, state.owner, state.group)
        return True
    except OSError:
        return False


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def convert_job(how, job, index, run):
    """Converts one planned job as the command does: (warning, failure),
    the lines that report a header-only result and a failure, "" for none.
    The output's folder is made when missing."""
    if job.refusal:
        return "", job.refusal
    folder, name = _split(job.output)
    target_folder = _split(job.target)[0]
    if folder and not _is_directory(target_folder):
        reason = create_directories(target_folder)
        if reason:
            return "", "velmora: " + shown_path(folder[:-1]) + ": cannot create the folder: " + reason

    state = _examine(job.target)
    if state.kind == "folder" or not state.writable:
        return "", _refused(job, state.reason)
    if state.kind == "direct":
        return _in_place(how, job)

    limit = _name_limit(target_folder)
    made, reason, temporary = "failed", "", ""
    for attempt in range(_ATTEMPTS):
        temporary = target_folder + temporary_name(name, run, index, attempt, limit)
        made, reason = _create(temporary, state.kind == "replaceable")
        if made != "exists":
            break
    # A file of another owner or group keeps them only when written in place.
    if made == "created" and state.kind == "replaceable" and not _take_owner(temporary, state):
        _remove(temporary)
        made = "failed"
    if made == "refused" and state.kind == "absent":
        return "", _refused(job, reason)
    # Where no temporary file can be made, the output is written in place.
    if made != "created":
        return _in_place(how, job)

    warning, text = _outcome(how, job, _convert(how, job.source, temporary))
    if not text:
        if state.kind == "replaceable":
            try:
                os.chmod(temporary, state.mode)
            except OSError:
                pass  # the command goes on as well: the bytes matter more
        try:
            os.rename(temporary, job.target)
            return warning, ""
        except OSError as failure:
            text = cannot_write(job.output, os.strerror(failure.errno or errno.EIO))
    _remove(temporary)
    return warning, text
