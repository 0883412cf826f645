"""The `velmora` command's batch rules, for files converted on other
processes: which files a batch takes and where each result goes, how one
job runs (through the binding, whose library owns every rule of writing
the output file) and the words that report a failure.  The command is the
reference; where this module differs from it, this module is wrong.

Paths stay as the user gave them for the messages; the conversions get
the same paths made absolute from the client's working folder, since a
worker runs in a folder of its own (on a machine of its own).
"""

import errno
import math
import os
import stat
from typing import NamedTuple

import velmora

EXTENSIONS = {"json2xml": (".json", ".xml"), "xml2json": (".xml", ".json"), "jsonx2json": (".xml", ".json")}

_INPUT, _OUTPUT = 2, 3


class Job:
    """One input, its output and, when it must not be converted, the reason.
    `source` and `target` are the paths a worker opens; `existed` tells
    that the output path named something when the batch was planned."""

    __slots__ = ("input", "output", "source", "target", "bytes", "refusal", "existed")

    def __init__(self, input, output="", bytes=0, refusal=""):
        self.input, self.output, self.bytes, self.refusal = input, output, bytes, refusal
        self.source = self.target = ""
        self.existed = False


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


def summary_line(converted, failed, count, seconds, skipped=0, replaced=0, warned=0):
    """The command's last line; the counts after "failed" only when not 0,
    in this order."""
    line = "%d converted, %d failed, " % (converted, failed)
    for number, word in ((skipped, "skipped"), (replaced, "replaced"), (warned, "warned")):
        if number:
            line += "%d %s, " % (number, word)
    return line + "%s in %.1f s" % (format_bytes(count), seconds)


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
        job.existed = not job.refusal and os.path.lexists(job.target)
    return plan


def absolute(path, cwd):
    return path if not path or os.path.isabs(path) else os.path.join(cwd, path)


# ---- one conversion, as the command writes it ---------------------------------

class Conversion(NamedTuple):
    """What every job of a batch does: the direction, for json2xml the
    format's name (None: jsonx) and the number mode, for xml2json the
    encoding mode and the indent, for jsonx2json the format read (None:
    the one each document shows), the names mode, the encoding mode and
    the indent, whether a warning or a header-only result fails
    (--strict), whether an existing output is skipped (--no-clobber) and
    whether lines end in LF (--lf)."""

    direction: str
    format: object = None
    strict: bool = False
    no_clobber: bool = False
    numbers: str = "fixed16"
    encoding: str = "as-is"
    indent: object = None
    lf: bool = False
    names: str = "json"


def is_temporary_of(name, run):
    """Whether `name` is a temporary file name that the library may have
    made for run `run` (given as its temporary tag):
    ".NAME.velmora-RUN-UNIQUE.tmp", or ".velmora-RUN-UNIQUE.tmp" where the
    long form would pass the file system's limit for a name."""
    marker = ".velmora-%s-" % run
    return name.endswith(".tmp") and marker in name


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def _status_text(status):
    return velmora._lib.velmora_status_text(status).decode("ascii")


def _no_root_reason(error):
    if not error.reason:
        return "%s (parsing stopped at line %d, column %d)" % (_status_text(error.status), error.line, error.column)
    return "%s: %s (line %d, column %d)" % (_status_text(error.status), error.reason, error.line, error.column)


def _warning_line(job, warning):
    return "%s:%d:%d: warning: %s%s" % (shown_path(job.input), warning.line, warning.column, warning.kind,
                                        " (%d in all, the first here)" % warning.count if warning.count > 1 else "")


def _as_given(job, path):
    """A path beside the job's output, as the user's output path names its
    folder; any other path as it is."""
    folder, name = os.path.split(path)
    return _split(job.output)[0] + name if folder + "/" == _split(job.target)[0] else path


def _failure_text(how, job, error):
    if isinstance(error, velmora.XmlSyntaxError):
        return "%s:%d:%d: %s" % (shown_path(job.input), error.line, error.column, error.message)
    if isinstance(error, velmora.NoRootError):
        return "velmora: " + shown_path(job.input) + ": " + _no_root_reason(error)
    if isinstance(error, velmora.UnfaithfulError) and error.warnings:
        first = error.warnings[0]  # by position, as the command picks it
        return "%s:%d:%d: %s: %s" % (shown_path(job.input), first.line, first.column, _status_text(error.status),
                                     first.kind)
    if isinstance(error, velmora.KeyNameError):
        return "velmora: %s: the key %s cannot be written as --format %s" % (
            shown_path(job.input), shown_key(error.key, error.key_size), how.format or "jsonx")
    reason = os.strerror(error.errno) if error.errno else ""
    if error.status == _INPUT:
        return _cannot_convert(job.input, error.input_opened, reason)
    if error.status == _OUTPUT:
        text = cannot_write(job.output, reason)
        return text + ("; the whole result is in " + shown_path(_as_given(job, error.kept)) if error.kept else "")
    return "velmora: " + shown_path(job.input) + ": " + _status_text(error.status)


class Outcome(NamedTuple):
    """What one job did: `kind` is "converted", "replaced" (an output that
    was there before the batch), "skipped" (--no-clobber) or "failed";
    `warnings` the lines reporting a header-only result and each kind of
    warning, `failure` the line reporting a failure, "" for none."""

    kind: str
    warnings: tuple = ()
    failure: str = ""


def convert_job(how, job, run):
    """Converts one planned job as the command does, its temporary file
    named with the tag `run`; the output's folder is made when missing.

    An output absent when the batch was planned that is there now was put
    there by an earlier attempt at this job, on a worker that was lost
    after finishing it: counted as converted, not replaced or skipped."""
    if job.refusal:
        return Outcome("failed", (), job.refusal)
    folder = _split(job.output)[0]
    target_folder = _split(job.target)[0]
    if folder and not _is_directory(target_folder):
        reason = create_directories(target_folder)
        if reason:
            return Outcome("failed", (), "velmora: " + shown_path(folder[:-1]) + ": cannot create the folder: " + reason)
    try:
        done = velmora._convert_file(how.direction, job.source, job.target, how.format, how.strict, how.no_clobber,
                                     run, how.numbers, how.encoding, how.indent, how.lf, how.names)
    except velmora.OutputExistsError:
        return Outcome("skipped" if job.existed else "converted")
    except velmora.VelmoraError as error:
        return Outcome("failed", (), _failure_text(how, job, error))
    kind = "replaced" if done.replaced and job.existed else "converted"
    lines = []
    if done.header_only is not None:
        lines.append("velmora: " + shown_path(job.input) + ": " + _no_root_reason(done.header_only) +
                     "; the output holds only the header")
    lines.extend(_warning_line(job, warning) for warning in done.warnings)
    return Outcome(kind, tuple(lines))
