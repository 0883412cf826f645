#!/usr/bin/env python3
"""The fault table: every file call of a conversion failed in turn.

For each kind of output (absent, a regular file, the input itself, links
of every sort, a hard link, read-only files and folders, a FIFO,
/dev/null, a file with extended attributes and an ACL, a bind mount) and
each direction, a conversion is run once under the fault shim to count
its file calls (N), then N times more with call k = 1..N failing (EIO;
writes also with ENOSPC and EFBIG, which persist; the calls with another
way also with the errors that choose it), through the command, the
library's _ex functions, its older file functions, the exports and the
Python binding (those a direction has: jsonx2json has one file
function, and Python's where the binding has it); and through the command again with SIGINT, SIGTERM or
SIGHUP raised at call k instead (one of them in turn, or all), single and
as a small batch, and through the _ex functions with a cancel flag that
SIGTERM sets.  After every run:

  - the input holds its bytes;
  - the output holds its old bytes or the complete new ones; after a
    copy into place that failed part-way, the temporary the message or
    report names holds the new ones;
  - no other temporary (".velmora-") is left in any folder involved or in
    TMPDIR;
  - a link is still the same link, a hard link or mount the same file,
    and mode, owner, extended attributes and ACL are kept;
  - the status or exit code is right, and a failure names the injected
    error (errno, the report's system_error, or the message's text);
    a failed write or flush is never reported as a success;
  - a refused output is refused before its input is read; with the
    cancel flag, no failure with EINTR and at most one more window
    written after the flag was set.

Kinds the machine cannot make (no mount namespace, no user to run as,
extended attributes refused) are skipped with a message.  Prints the
figures (kinds, calls failed per kind, runs, time) at the end; exit 1 on
any failed check, each one printed with the call that was failed.
"""
import argparse
import collections
import concurrent.futures
import errno
import functools
import os
import pwd
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

TEMP_MARK = ".velmora-"
OLD = b"<old>the output's bytes before the conversion</old>\n"
INPUTS = {
    "json2xml": b'{"name":"fault","list":[1,2.5,true,null,"x"],"nested":{"k":"v","e":[]}}\n',
    "xml2json": b'<order id="7"><item sku="a">1</item><item sku="b">2</item><note>x &amp; y</note></order>\n',
    "jsonx2json": b'<?xml version="1.0" encoding="UTF-8"?>\n'
                  b'<json:object xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx">'
                  b'<json:string name="name">fault</json:string><json:array name="list"><json:number>7</json:number>'
                  b'<json:number>2.5</json:number><json:boolean>true</json:boolean><json:null/>'
                  b'<json:string>x &amp; y</json:string></json:array></json:object>\n',
}
SOURCE_EXT = {"json2xml": ".json", "xml2json": ".xml", "jsonx2json": ".xml"}
RESULT_EXT = {"json2xml": ".xml", "xml2json": ".json", "jsonx2json": ".json"}
# The forms of a direction that has not every file function (None: all).
DIRECTION_FORMS = {"jsonx2json": {"command", "ex", "cancel", "batch", "python"}}

# Statuses of velmora.h.
OK, ERROR_INPUT, ERROR_OUTPUT, ERROR_MEMORY, NO_ROOT, CANCELLED = 0, 2, 3, 5, 9, 10

DATA_CALLS = {"write", "pwrite", "pwrite64", "writev", "ftruncate", "ftruncate64", "copy_file_range", "sendfile",
              "sendfile64"}
FLUSHES = {"fsync", "fdatasync", "close"}
WRITES = DATA_CALLS | (FLUSHES - {"close"})
PLACINGS = {"rename", "renameat", "renameat2", "link", "linkat"}
REMOVALS = {"unlink", "unlinkat", "remove"}
OPENS = {"open", "open64", "openat", "openat64", "__open_2", "__open64_2", "__openat_2", "__openat64_2",
         "creat", "creat64"}


@functools.lru_cache(maxsize=None)
def large_input(direction):
    """An input whose result passes a few MiB, so that writing and copying
    it take several calls."""
    if direction == "json2xml":
        row = b'{"id":%d,"name":"item number %d","tags":["a","b","c"],"price":%d.25,"ok":true}'
        return b"[" + b",".join(row % (i, i, i) for i in range(40000)) + b"]\n"
    if direction == "jsonx2json":
        row = (b'<json:object><json:number name="id">%d</json:number><json:string name="name">item number %d'
               b'</json:string><json:array name="tags"><json:string>a</json:string><json:string>b</json:string>'
               b'</json:array><json:number name="price">%d.25</json:number></json:object>')
        return (b'<json:array xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx">' +
                b"".join(row % (i, i, i) for i in range(40000)) + b"</json:array>\n")
    row = b'<item id="%d"><name>item number %d</name><price>%d.25</price><tag>a</tag><tag>b</tag></item>'
    return b"<items>" + b"".join(row % (i, i, i) for i in range(40000)) + b"</items>\n"


# ---- the outputs ---------------------------------------------------------

class Setup:
    """One run's files, made afresh in `root`."""

    def __init__(self, root, direction, size):
        self.root = root
        self.direction = direction
        self.input_bytes = INPUTS[direction] if size == "small" else large_input(direction)
        for sub in ("in", "out", "elsewhere", "tmp", "trace"):
            os.mkdir(os.path.join(root, sub))
        os.chmod(os.path.join(root, "trace"), 0o777)   # any user may write the trace there
        self.input = self.path("in", "in" + SOURCE_EXT[direction])
        write_file(self.input, self.input_bytes)
        self.sources = {self.input: self.input_bytes}   # every input and the bytes it keeps
        self.output = self.path("out", "out" + RESULT_EXT[direction])
        self.target = self.output   # the file the output names, None for a stream
        self.old = None             # its bytes before the run, None when absent
        self.is_input = False       # the output is the input
        self.refused = 0            # the errno every run of this kind fails with
        self.links = {}             # path: link text that must stay
        self.same_file = []         # (path, inode): names that must stay that file
        self.nlink = None
        self.attributes = None      # {name: bytes} the target keeps
        self.keeps = None           # (mode, uid, gid) the target keeps
        self.user = None            # run as this user
        self.wrap = []              # run inside this command (a mount namespace)
        self.fifo = None            # [path, reader, keeper]: the FIFO and its two ends
        self.device = None          # (path, device number) of a device node
        self.stdout_output = False  # the output is standard output
        self.covered = None         # (path, bytes): a mount point's own file
        self.folder_refusal = 0     # the errno of the output's folder, which refuses new files
        self.listing = None         # where the private /dev is listed after the run
        self.batch_inputs = self.batch_outputs = None
        self.batch_targets = {}     # batch output: (the file it names, its old bytes)
        self.batch_new = {}         # batch output: the result's bytes
        self.folders = [self.path(sub) for sub in ("in", "out", "elsewhere", "tmp")]
        self.tmpdir = self.path("tmp")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def existing(self, data=OLD):
        write_file(self.target, data)
        self.old = data

    def remember(self, same_file=False):
        """The target's mode and owner as they must stay; with `same_file`
        its inode and links too, for outputs that are copied over."""
        info = os.stat(self.target)
        self.keeps = (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid)
        if same_file:
            self.nlink = info.st_nlink
            self.same_file.append((self.target, info.st_ino))

    def close(self):
        if self.fifo:
            for fd in self.fifo[1:]:
                try:
                    os.close(fd)
                except OSError:
                    pass


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


NOBODY = None
MOUNTS = False  # whether this process can mount in a private namespace


def as_nobody(s):
    """Files a run as the user nobody can reach: every folder open to it."""
    s.user = NOBODY
    for folder in [s.root] + s.folders:
        os.chmod(folder, 0o755)
    os.chown(s.path("tmp"), NOBODY[0], NOBODY[1])


def k_absent(s):
    pass


def k_regular(s):
    s.existing()
    os.chmod(s.target, 0o640)
    if os.geteuid() == 0:   # another owner, which the replacement keeps
        os.chown(s.target, NOBODY[0] if NOBODY else 1, NOBODY[1] if NOBODY else 1)
    s.remember()


def k_input_itself(s):
    s.output = s.target = s.input
    s.old, s.is_input = s.input_bytes, True
    s.remember()


def k_input_link(s):
    link = s.path("in", "link" + SOURCE_EXT[s.direction])
    os.symlink("in" + SOURCE_EXT[s.direction], link)
    s.input = s.output = link
    s.target, s.old, s.is_input = s.path("in", "in" + SOURCE_EXT[s.direction]), s.input_bytes, True
    s.links[link] = os.readlink(link)
    s.remember()


def k_input_hard_link(s):
    # Named with the result's extension, so that the command's refusal
    # of an existing file of the input's kind does not apply.
    s.output = s.path("in", "hard" + RESULT_EXT[s.direction])
    os.link(s.input, s.output)
    s.target, s.old, s.is_input = s.input, s.input_bytes, True
    s.remember(same_file=True)


def k_symlink(s):
    s.target = s.path("elsewhere", "target" + RESULT_EXT[s.direction])
    s.existing()
    os.symlink("../elsewhere/" + os.path.basename(s.target), s.output)
    s.links[s.output] = os.readlink(s.output)
    s.remember()


def k_dangling(s):
    s.target = s.path("elsewhere", "target" + RESULT_EXT[s.direction])
    os.symlink("../elsewhere/" + os.path.basename(s.target), s.output)
    s.links[s.output] = os.readlink(s.output)


def k_link_missing_folder(s):
    s.target = s.path("missing", "target" + RESULT_EXT[s.direction])
    os.symlink("../missing/target" + RESULT_EXT[s.direction], s.output)
    s.links[s.output] = os.readlink(s.output)
    s.refused = errno.ENOENT


def k_link_loop(s):
    os.symlink(os.path.basename(s.output), s.output)
    s.links[s.output] = os.readlink(s.output)
    s.target, s.refused = None, errno.ELOOP


def k_hard_link(s):
    s.existing()
    os.link(s.target, s.path("elsewhere", "other" + RESULT_EXT[s.direction]))
    s.same_file.append((s.path("elsewhere", "other" + RESULT_EXT[s.direction]), os.stat(s.target).st_ino))
    s.remember(same_file=True)


def k_read_only_file(s):
    as_nobody(s)
    os.chown(s.path("out"), NOBODY[0], NOBODY[1])
    s.existing()
    os.chmod(s.target, 0o644)   # root's: nobody may not write it, though it may rename over it
    s.remember()
    s.refused = errno.EACCES


def k_read_only_folder(s):
    as_nobody(s)
    s.folder_refusal = errno.EACCES
    s.existing()
    os.chown(s.target, NOBODY[0], NOBODY[1])
    os.chmod(s.target, 0o644)
    s.remember(same_file=True)


def k_absent_read_only_folder(s):
    as_nobody(s)
    s.refused = errno.EACCES


def k_fifo(s):
    os.mkfifo(s.output)
    reader = os.open(s.output, os.O_RDONLY | os.O_NONBLOCK)
    keeper = os.open(s.output, os.O_WRONLY)   # so that the reader sees no end before the run's
    s.fifo = [s.output, reader, keeper]
    s.target = None


# A conversion that went wrong could replace the machine's /dev/null or
# /dev/stdout (the command before the output module did, when an lstat
# failed).  As root they are the ones of a /dev of the run's own, in a
# private mount namespace, which the wrapper lists after the run; where no
# namespace can be made, a device node of the run's own; without root,
# the machine's (which such a run cannot replace).
PRIVATE_DEV = r"""
mount -t tmpfs -o mode=755 velmora-dev /dev && mknod -m 666 /dev/null c 1 3 &&
    ln -s /proc/self/fd/1 /dev/stdout || exit 97
"$@"
status=$?
for name in $(ls -A /dev); do echo "$name"; done > "$LISTING"
stat -c '%F %t %T' /dev/null /dev/stdout >> "$LISTING"
exit $status
"""


def private_dev(s):
    s.listing = s.path("trace", "dev")
    s.wrap = ["env", "LISTING=" + s.listing, "unshare", "-m", "--", "sh", "-c", PRIVATE_DEV, "sh"]


def k_dev_null(s):
    s.target = None
    if MOUNTS:
        private_dev(s)
        s.output = "/dev/null"
    elif os.geteuid() == 0:
        s.output = s.path("out", "null")
        os.mknod(s.output, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        s.device = (s.output, os.makedev(1, 3))
    else:
        s.output = "/dev/null"
        s.device = ("/dev/null", os.stat("/dev/null").st_rdev)


def k_dev_stdout(s):
    s.target, s.stdout_output = None, True
    if MOUNTS:
        private_dev(s)
        s.output = "/dev/stdout"
    elif os.geteuid() == 0:
        s.output = s.path("out", "stdout")
        os.symlink("/proc/self/fd/1", s.output)
    else:
        s.output = "/dev/stdout"


ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_MASK, ACL_OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
ACL_UNDEFINED = 0xFFFFFFFF


def access_acl(user):
    """The system.posix_acl_access value giving `user` read access."""
    entries = [(ACL_USER_OBJ, 6, ACL_UNDEFINED), (ACL_USER, 4, user), (ACL_GROUP_OBJ, 4, ACL_UNDEFINED),
               (ACL_MASK, 4, ACL_UNDEFINED), (ACL_OTHER, 0, ACL_UNDEFINED)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


def kept_attributes(path):
    names = [n for n in os.listxattr(path, follow_symlinks=False)
             if n.startswith("user.") or n == "system.posix_acl_access"]
    return {n: os.getxattr(path, n, follow_symlinks=False) for n in sorted(names)}


def k_attributes(s):
    s.existing()
    os.setxattr(s.target, "user.velmora.origin", b"kept across the replacement")
    os.setxattr(s.target, "user.velmora.empty", b"")
    os.setxattr(s.target, "system.posix_acl_access", access_acl(NOBODY[0] if NOBODY else 1))
    s.attributes = kept_attributes(s.target)
    s.remember()


def k_bind_mount(s):
    # out/out.xml is a mount point showing elsewhere/source.xml inside the
    # run's own mount namespace; the file under it must not change.
    s.existing()
    source = s.path("elsewhere", "source" + RESULT_EXT[s.direction])
    write_file(source, b"<source>the mounted file's bytes</source>\n")
    s.covered = (s.output, OLD)
    s.target, s.old = source, read_file(source)
    s.wrap = ["unshare", "-m", "--", "sh", "-c", 'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh",
              source, s.output]
    s.remember(same_file=True)


def probe_attributes(folder):
    probe = os.path.join(folder, "probe")
    write_file(probe, b"")
    try:
        os.setxattr(probe, "user.velmora.probe", b"1")
        os.setxattr(probe, "system.posix_acl_access", access_acl(NOBODY[0] if NOBODY else 1))
        return None
    except OSError as e:
        return "the file system refuses user attributes or ACLs (%s)" % e.strerror
    finally:
        os.unlink(probe)


def probe_mount(folder):
    a, b = os.path.join(folder, "mount-a"), os.path.join(folder, "mount-b")
    write_file(a, b"a")
    write_file(b, b"b")
    try:
        r = subprocess.run(["unshare", "-m", "--", "sh", "-c", 'mount --bind "$1" "$2" && cat "$2"', "sh", a, b],
                           capture_output=True, timeout=30)
        return None if r.returncode == 0 and r.stdout == b"a" else \
            "cannot mount in a private mount namespace (%s)" % r.stderr.decode(errors="replace").strip()
    except (OSError, subprocess.TimeoutExpired) as e:
        return "cannot mount in a private mount namespace (%s)" % e
    finally:
        os.unlink(a)
        os.unlink(b)


def probe_nobody():
    if os.geteuid() != 0:
        return "not running as root, so no other user to run as"
    if not shutil.which("setpriv"):
        return "setpriv (util-linux) is missing"
    if NOBODY is None:
        return "there is no user nobody"
    r = subprocess.run(["setpriv", "--reuid=%d" % NOBODY[0], "--regid=%d" % NOBODY[1], "--clear-groups", "true"],
                       capture_output=True)
    return None if r.returncode == 0 else "setpriv cannot become nobody"


# name: (setup, size, needs, forms); needs names a probe; forms None: all
KINDS = [
    ("absent", k_absent, "small", None, None),
    ("regular", k_regular, "small", None, None),
    ("regular, large", k_regular, "large", None, None),
    ("the input itself", k_input_itself, "small", None, None),
    ("the input through a symbolic link", k_input_link, "small", None, None),
    ("a hard link of the input", k_input_hard_link, "small", None, None),
    ("symbolic link", k_symlink, "small", None, None),
    ("dangling link", k_dangling, "small", None, None),
    ("link into a missing folder", k_link_missing_folder, "small", None, None),
    ("link loop", k_link_loop, "small", None, None),
    ("hard link", k_hard_link, "small", None, None),
    ("hard link, large", k_hard_link, "large", None, None),
    ("read-only file", k_read_only_file, "small", "nobody", None),
    ("read-only folder", k_read_only_folder, "small", "nobody", None),
    ("absent in a read-only folder", k_absent_read_only_folder, "small", "nobody", None),
    ("FIFO", k_fifo, "small", None, None),
    ("/dev/null", k_dev_null, "small", None, None),
    ("/dev/stdout", k_dev_stdout, "small", None, {"command"}),
    ("user attributes and an ACL", k_attributes, "small", "attributes", None),
    ("bind mount", k_bind_mount, "small", "mount", None),
]

# The errors that send a call down another way, each run besides EIO.
FALLBACKS = {
    "renameat2": ["EINVAL", "ENOSYS"],
    "link": ["EPERM"], "linkat": ["EPERM"],
    "rename": ["EXDEV", "EBUSY"], "renameat": ["EXDEV", "EBUSY"],
    "fchown": ["EPERM"],
    "fsetxattr": ["ENOTSUP", "EPERM"],
    "copy_file_range": ["EXDEV", "ENOSYS", "EINVAL", "EOPNOTSUPP"],
    "sendfile": ["EINVAL", "ENOSYS"], "sendfile64": ["EINVAL", "ENOSYS"],
    "fsync": ["EINVAL"],
}
# A file that appeared meanwhile: any outcome that keeps the rules will do.
APPEARED = {"renameat2": ["EEXIST"], "link": ["EEXIST"], "linkat": ["EEXIST"]}
# And the errors a user meets when writing.
WRITE_ERRORS = {"write": ["ENOSPC", "EFBIG"], "pwrite": ["ENOSPC"], "pwrite64": ["ENOSPC"]}


# ---- running -------------------------------------------------------------

# What one run does at its chosen call: the call (name and the count run's
# trace detail), the errno it fails with or the signal raised there (then
# perhaps EINTR), whether that failure must be reported, and what is
# expected: None (a failure naming the errno, or a success), "fallback"
# (the other way is taken: success) or "tolerant" (either, within the rules).
Fault = collections.namedtuple("Fault", "call detail errno_name signal eintr must_report expect")

class Programs:
    def __init__(self, args):
        self.command, self.host, self.shim = (os.path.abspath(p) for p in (args.command, args.host, args.shim))
        self.timeout = args.timeout
        self.python = args.python
        self.library = args.library and os.path.abspath(args.library)
        self.python_package = args.python_package and os.path.abspath(args.python_package)


# The Python binding's file functions, reporting as the host's "file" form.
PYTHON_FORM = r"""
import os, sys, velmora
try:
    getattr(velmora, "convert_" + sys.argv[1])(sys.argv[2], sys.argv[3])
    line = "status=0 error=0"
except velmora.VelmoraError as e:
    line = "status=%d error=%d" % (e.status, e.errno)
os.path.exists(os.environ["VELMORA_FAULT_STOP"])
print(line)
"""


class Run:
    """What one run gave."""

    def __init__(self):
        self.exit = None        # exit status, or -N when killed by signal N
        self.stdout = b""
        self.stderr = b""
        self.status = None      # the library's status (host forms)
        self.error = None       # the reported errno (host forms)
        self.kept = ""          # the temporary a failed copy left, as named
        self.caught = 0         # cancel form: the signal the host caught
        self.timed_out = False
        self.fifo_bytes = None
        self.calls = []         # the run's own trace, where one was taken


def command_line(programs, s, form):
    if form == "python":
        return [programs.python, "-c", PYTHON_FORM, s.direction, s.input, s.output]
    if form == "command":
        return [programs.command, s.direction, s.input, s.output]
    if form == "batch":
        return [programs.command, s.direction, "-j", "1", "-o", s.path("out")] + s.batch_inputs
    return [programs.host, form, s.direction, s.input, s.output]


def run_one(programs, s, form, fault_env, trace=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_FAULT") and k != "LD_PRELOAD"}
    env["TMPDIR"] = s.tmpdir
    shimmed = dict(fault_env, LD_PRELOAD=programs.shim)
    if form == "python":
        # The interpreter's own start and end are not counted: the calls
        # from the library's opening of the input to the call's return are.
        shimmed.update(VELMORA_FAULT_START=s.input, VELMORA_FAULT_STOP=s.path("trace", "stop"),
                       VELMORA_LIBRARY=programs.library,
                       PYTHONPATH=programs.python_package, PYTHONDONTWRITEBYTECODE="1")
    if trace:
        shimmed["VELMORA_FAULT_TRACE"] = trace
    argv = command_line(programs, s, form)
    if s.user or s.wrap:
        # Only the conversion runs under the shim, not the programs around it.
        argv = ["env"] + ["%s=%s" % kv for kv in sorted(shimmed.items())] + argv
        if s.user:
            argv = ["setpriv", "--reuid=%d" % s.user[0], "--regid=%d" % s.user[1], "--clear-groups"] + argv
        argv = s.wrap + argv
    else:
        env.update(shimmed)
    r = Run()
    try:
        p = subprocess.run(argv, env=env, capture_output=True, timeout=programs.timeout, cwd=s.root)
        r.exit, r.stdout, r.stderr = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        r.timed_out, r.stdout, r.stderr = True, e.stdout or b"", e.stderr or b""
    if s.fifo:
        os.close(s.fifo.pop())
        chunks = []
        while True:
            try:
                chunk = os.read(s.fifo[1], 1 << 16)
            except BlockingIOError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        r.fifo_bytes = b"".join(chunks)
    if form not in ("command", "batch") and r.exit == 0:
        fields = dict(f.split("=", 1) for f in r.stdout.decode(errors="replace").split())
        r.status = int(fields.get("status", fields.get("result", "-1")))
        r.error = int(fields.get("error", "0"))
        r.kept = fields.get("kept", "")
        r.caught = int(fields.get("signal", "0"))
    if form in ("command", "batch"):
        for word in r.stderr.decode(errors="replace").replace(":", " ").split():
            if TEMP_MARK in word:
                r.kept = word.rstrip(".;,)")
    return r


def read_trace(path):
    calls = []
    try:
        with open(path, "r", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 2)
                if len(parts) >= 2:
                    calls.append((parts[1], parts[2] if len(parts) > 2 else ""))
    except FileNotFoundError:
        pass
    return calls


def must_be_reported(calls, k):
    """Whether failing call k may lose data that stays: a write, size change
    or copy on a descriptor open for writing; or the flush or close, after
    writing, of the output itself or of a temporary that a later rename or
    link puts in place (a temporary that is only copied from and removed
    may close with an error without harm)."""
    name, detail = calls[k - 1]
    words = detail.split()
    if len(words) < 3 or not words[0].startswith("fd=") or words[-1] != "w":
        return False
    fd, path = words[0], words[1]
    if name in DATA_CALLS:
        return True
    if name not in FLUSHES or fd in ("fd=1", "fd=2"):
        return False
    written = False
    for earlier_name, earlier in reversed(calls[:k - 1]):
        if earlier.split()[:1] == [fd]:
            if earlier_name == "close":
                break
            if earlier_name in DATA_CALLS:
                written = True
                break
    if not written:
        return False
    temporary = os.path.basename(path)
    if TEMP_MARK not in temporary:
        return True
    return any(later_name in PLACINGS and later.split()[:1] and os.path.basename(later.split()[0]) == temporary
               for later_name, later in calls[k:])


# ---- checking ------------------------------------------------------------

MIB = 1 << 20


def cancelled_in_time(calls, input_size):
    """A call whose cancel flag was set (the signal raised at the traced
    call marked SIGNAL) reads it at least once per MiB read, parsed and
    written: it writes at most one more window (1 MiB) of the result,
    and none when the flag was set before the first, with more than a MiB
    of the input still to read and parse.  Copying a finished temporary
    over the output is not stopped once begun, and is not counted."""
    marked = [i for i, (_, d) in enumerate(calls) if d.endswith(" SIGNAL")]
    if not marked:
        return []
    at = marked[0]
    writes = [d for n, d in calls[at + 1:] if n in ("write", "writev") and TEMP_MARK in d.split()[1:2][0]]
    problems = []
    if len(writes) > 1:
        problems.append("%d writes of the result after the cancel flag was set" % len(writes))
    wrote_before = any(n in ("write", "writev") and TEMP_MARK in (d.split()[1:2] or [""])[0]
                       for n, d in calls[:at + 1])
    if not wrote_before and input_size > 2 * MIB and writes:
        problems.append("the result was written although the flag was set before %d bytes were parsed" % input_size)
    return problems


def temporaries(s):
    found = []
    for folder in s.folders:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        found += [os.path.join(folder, n) for n in names if TEMP_MARK in n]
    return found


def strerror_in(text, codes):
    return any(os.strerror(c) in text for c in codes if c)


def check(s, form, r, new, fault):
    """The problems of one run, as lines; `fault` is None for the count run."""
    problems = []
    injected = getattr(errno, fault.errno_name) if fault and fault.errno_name else 0
    sig = fault.signal if fault else None
    said = r.stderr.decode(errors="replace")
    for bad in ("terminate called", "AddressSanitizer", "runtime error", "LeakSanitizer", "Segmentation"):
        if bad in said:
            problems.append("the run says %r: %s" % (bad, said.strip()[:400]))
    if r.timed_out:
        problems.append("the run did not end within the time allowed")

    # What the run reported.
    if form in ("command", "batch"):
        if sig:
            succeeded = None
            if r.exit not in (128 + sig, -sig):
                problems.append("exit status %s, not %d" % (r.exit, 128 + sig))
        else:
            succeeded = r.exit == 0
            if r.exit not in (0, 1):
                problems.append("exit status %s" % r.exit)
    else:
        if r.exit != 0 or r.status is None:
            problems.append("the host ended with status %s: %s" % (r.exit, said.strip()[:300]))
            return problems
        if form == "export":
            succeeded = r.status == 1
        elif form == "cancel":
            succeeded = r.status in (OK, NO_ROOT)
            if r.status not in (OK, NO_ROOT, CANCELLED, ERROR_INPUT, ERROR_OUTPUT):
                problems.append("status %d" % r.status)
            if r.status == CANCELLED and not r.caught:
                problems.append("cancelled without a signal")
            if sig and r.status in (ERROR_INPUT, ERROR_OUTPUT) and not (fault.eintr or s.refused):
                problems.append("status %d after a signal that interrupted nothing" % r.status)
            if sig and r.calls:
                problems += cancelled_in_time(r.calls, len(s.input_bytes))
            if r.status in (ERROR_INPUT, ERROR_OUTPUT) and r.error == errno.EINTR:
                # With the flag set, an interrupted call is cancelled; where
                # cancelling is no longer allowed (a copy into place under
                # way), it is made again.
                problems.append("failed with EINTR instead of being cancelled or made again")
        else:
            succeeded = r.status in (OK, NO_ROOT)
            if r.status not in (OK, NO_ROOT, ERROR_INPUT, ERROR_OUTPUT):
                problems.append("status %d" % r.status)

    if not sig:
        expected = [c for c in (injected, s.refused) if c]
        if fault and fault.detail.startswith("tmp/") and s.folder_refusal:
            # The temporary in TMPDIR is the way round a folder that refuses
            # new files: when it fails too, that refusal may stand for both.
            expected.append(s.folder_refusal)
        if succeeded and s.refused:
            problems.append("succeeded although the output must be refused (%s)" % os.strerror(s.refused))
        if succeeded is False and not (fault and fault.expect == "tolerant"):
            if not fault and not s.refused:
                problems.append("the conversion failed without a fault: %s%s" % (said.strip()[:300], r.stdout.decode()))
            elif form in ("command", "batch"):
                if not strerror_in(said, expected):
                    problems.append("the message does not name %s: %s" %
                                    (" or ".join(os.strerror(c) for c in expected), said.strip()[:300]))
            elif r.error not in expected:
                problems.append("reported error %d (%s), not %s" % (r.error, os.strerror(r.error) if r.error else "none",
                                                                     " or ".join(errno.errorcode[c] for c in expected)))
        if succeeded and fault and fault.must_report:
            problems.append("a failed %s (%s) was reported as a success" % (fault.call, fault.errno_name))
        if fault and fault.expect == "fallback" and succeeded is False and not s.refused:
            problems.append("%s failing with %s should have taken the other way, not failed" % (fault.call, fault.errno_name))

    # The input.
    if not s.is_input:
        for path, data in s.sources.items():
            if read_file(path) != data:
                problems.append("the input %s changed" % os.path.relpath(path, s.root))

    # The outputs.
    kept = r.kept if r.kept and TEMP_MARK in r.kept else ""
    if kept and not os.path.isabs(kept):
        kept = os.path.join(s.root, kept)
    left = temporaries(s)
    if form in ("file", "export", "python") and succeeded is False and s.target and read_file(s.target) != s.old:
        # The older functions cannot name the temporary they keep after a
        # copy into place that failed: one that holds the result stands
        # for it.
        whole = [t for t in left if read_file(t) == new]
        if len(whole) == 1:
            kept = whole[0]
    if fault and fault.errno_name and fault.call in REMOVALS and TEMP_MARK in fault.detail:
        # Removing the temporary failed: it cannot but stay.
        left = [t for t in left if os.path.dirname(os.path.relpath(t, s.root)) !=
                os.path.dirname(fault.detail.split()[0])]
    if form == "batch":
        for out, (target, old) in s.batch_targets.items():
            now = read_file(target)
            if now not in (old, s.batch_new[out]):
                problems.append("%s holds %s" % (os.path.relpath(target, s.root), describe(now, old, s.batch_new[out])))
            if succeeded and now != s.batch_new[out]:
                problems.append("%s is not the result after a success" % os.path.relpath(target, s.root))
    elif s.fifo:
        got = r.fifo_bytes or b""
        if succeeded and got != new:
            problems.append("the FIFO got %d bytes, not the %d of the result" % (len(got), len(new)))
        if not new.startswith(got):
            problems.append("the FIFO got bytes that are not the result's")
        if not stat.S_ISFIFO(os.lstat(s.fifo[0]).st_mode):
            problems.append("the FIFO is no FIFO any more")
    elif s.stdout_output:
        if succeeded and r.stdout != new:
            problems.append("standard output got %d bytes, not the result" % len(r.stdout))
    elif s.device:
        info = os.lstat(s.device[0])
        if not stat.S_ISCHR(info.st_mode) or info.st_rdev != s.device[1]:
            problems.append("%s is no longer the device" % s.device[0])
    if s.listing:
        listing = (read_file(s.listing) or b"").decode(errors="replace").splitlines()
        if not listing:
            problems.append("the private /dev was not listed")
        else:
            if listing[-2] != "character special file 1 3":
                problems.append("/dev/null is no longer the device but a %s" % listing[-2])
            if not listing[-1].startswith("symbolic link"):
                problems.append("/dev/stdout is no longer a link but a %s" % listing[-1])
        problems += ["left /dev/%s" % name for name in listing[:-2] if TEMP_MARK in name]
    elif s.target:
        now = read_file(s.target)
        if kept:
            if read_file(kept) != new:
                problems.append("the kept temporary %s does not hold the result" % kept)
            if succeeded:
                problems.append("a temporary was named although the conversion succeeded")
        elif now not in (s.old, new):
            problems.append("the output holds %s" % describe(now, s.old, new))
        if succeeded and now != new:
            problems.append("the output is not the result after a success (%s)" % describe(now, s.old, new))
        if s.refused and now != s.old:
            problems.append("a refused output changed (%s)" % describe(now, s.old, new))
        if now is not None and s.keeps:
            info = os.stat(s.target)
            if (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid) != s.keeps:
                problems.append("mode and owner %s became %s" % (s.keeps, (oct(stat.S_IMODE(info.st_mode)),
                                                                          info.st_uid, info.st_gid)))
        if now is not None and s.attributes is not None and kept_attributes(s.target) != s.attributes:
            problems.append("the attributes became %s" % sorted(kept_attributes(s.target)))
        for path, inode in s.same_file:
            try:
                info = os.stat(path)
            except OSError:
                problems.append("%s is gone" % os.path.relpath(path, s.root))
                continue
            if info.st_ino != inode:
                problems.append("%s is another file now (a rename replaced it)" % os.path.relpath(path, s.root))
            elif path == s.target and s.nlink and info.st_nlink != s.nlink:
                problems.append("the file has %d links, not %d" % (info.st_nlink, s.nlink))
        if s.covered and read_file(s.covered[0]) != s.covered[1]:
            problems.append("the file under the mount changed")
    for link, text in s.links.items():
        if not os.path.islink(link):
            problems.append("the link %s is no link any more" % os.path.relpath(link, s.root))
        elif os.readlink(link) != text:
            problems.append("the link %s points elsewhere" % os.path.relpath(link, s.root))

    # The temporaries.
    for t in left:
        if not (kept and os.path.realpath(t) == os.path.realpath(kept)):
            problems.append("left %s" % os.path.relpath(t, s.root))
    return problems


def describe(now, old, new):
    if now is None:
        return "nothing (the file is gone)"
    if now == old:
        return "its old bytes"
    if now == new:
        return "the result"
    return "%d other bytes (%r...)" % (len(now), now[:40])


# ---- the table -----------------------------------------------------------

class Group:
    """One kind, direction and form: its count run and its N fault runs."""

    def __init__(self, kind, direction, form):
        self.kind, self.direction, self.form = kind, direction, form
        self.calls = 0
        self.runs = 0
        self.problems = []


def make_setup(base, kind, direction, serial):
    root = os.path.join(base, "run-%d" % serial)
    os.mkdir(root)
    s = Setup(root, direction, kind[2])
    kind[1](s)
    return s


def make_batch_setup(base, direction, serial):
    """Three inputs into -o out/: an absent output, an existing one, a link."""
    root = os.path.join(base, "run-%d" % serial)
    os.mkdir(root)
    s = Setup(root, direction, "small")
    os.unlink(s.input)
    names = ["a", "b", "c"]
    s.batch_inputs = [s.path("in", n + SOURCE_EXT[direction]) for n in names]
    s.batch_outputs = [s.path("out", n + RESULT_EXT[direction]) for n in names]
    s.sources = {}
    for i, path in enumerate(s.batch_inputs):
        data = INPUTS[direction].replace(b"7", str(i).encode()).replace(b"fault", b"fault" + str(i).encode())
        write_file(path, data)
        s.sources[path] = data
    s.batch_targets = {s.batch_outputs[0]: (s.batch_outputs[0], None)}
    write_file(s.batch_outputs[1], OLD)
    s.batch_targets[s.batch_outputs[1]] = (s.batch_outputs[1], OLD)
    linked = s.path("elsewhere", "c" + RESULT_EXT[direction])
    write_file(linked, OLD)
    os.symlink("../elsewhere/c" + RESULT_EXT[direction], s.batch_outputs[2])
    s.links[s.batch_outputs[2]] = os.readlink(s.batch_outputs[2])
    s.batch_targets[s.batch_outputs[2]] = (linked, OLD)
    s.target = None
    return s


class Table:
    def __init__(self, programs, base, jobs):
        self.programs, self.base, self.jobs = programs, base, jobs
        self.serial = 0
        self.lock = threading.Lock()
        self.results = {}   # direction, size: the result's bytes
        self.batch_results = {}

    def next_serial(self):
        with self.lock:
            self.serial += 1
            return self.serial

    def result(self, direction, size):
        """The new bytes: the same conversion with nothing failed."""
        key = (direction, size)
        if key not in self.results:
            root = tempfile.mkdtemp(dir=self.base)
            data = INPUTS[direction] if size == "small" else large_input(direction)
            write_file(os.path.join(root, "in"), data)
            out = os.path.join(root, "out")
            subprocess.run([self.programs.command, direction, os.path.join(root, "in"), out], check=True,
                           capture_output=True)
            self.results[key] = read_file(out)
            shutil.rmtree(root)
        return self.results[key]

    def batch_result(self, s):
        result = {}
        for inp, out in zip(s.batch_inputs, s.batch_outputs):
            root = tempfile.mkdtemp(dir=self.base)
            dest = os.path.join(root, "out")
            subprocess.run([self.programs.command, s.direction, inp, dest], check=True, capture_output=True)
            result[out] = read_file(dest)
            shutil.rmtree(root)
        return result

    def setup(self, kind, direction, form):
        serial = self.next_serial()
        if form == "batch":
            s = make_batch_setup(self.base, direction, serial)
            s.batch_new = self.batch_result(s)
            return s
        return make_setup(self.base, kind, direction, serial)

    def finish(self, s):
        s.close()
        shutil.rmtree(s.root, ignore_errors=True)

    def sweep(self, kind, direction, form, signals):
        """The count run, then each call failed (or signalled) in turn."""
        g = Group(kind, direction, form)
        new = self.result(direction, kind[2]) if kind else None
        s = self.setup(kind, direction, form)
        trace = s.path("trace", "calls")
        r = run_one(self.programs, s, form, {}, trace=trace)
        calls = [(n, d.replace(s.root + "/", "")) for n, d in read_trace(trace)]
        if not calls:
            g.problems.append("%s, %s, %s: the shim saw no call" % (kind[0] if kind else "batch", direction, form))
        g.calls = len(calls)
        g.runs += 1
        head = "%s, %s, %s" % (kind[0] if kind else "batch", direction, form)
        for p in check(s, form, r, new, None):
            g.problems.append("%s, nothing failed: %s" % (head, p))
        existing = s.old is not None and not s.refused
        if kind and s.refused:
            read = [d for n, d in calls if n == "read" and d.split(" ", 1)[-1].startswith("in/")]
            if read:
                g.problems.append("%s: the input was read before the output was refused" % head)
        self.finish(s)
        for k in range(1, len(calls) + 1):
            name, detail = calls[k - 1]
            for fault_env, fault in self.faults_at(calls, k, signals, existing):
                s = self.setup(kind, direction, form)
                # How far a cancelled call went on is read from its trace.
                trace = s.path("trace", "calls") if form == "cancel" else None
                r = run_one(self.programs, s, form, fault_env, trace=trace)
                if trace:
                    r.calls = [(n, d.replace(s.root + "/", "")) for n, d in read_trace(trace)]
                g.runs += 1
                for p in check(s, form, r, new, fault):
                    what = ("signal %s" % signal.Signals(fault.signal).name + (" + EINTR" if fault.eintr else "")
                            if fault.signal else fault.errno_name)
                    g.problems.append("%s, call %d/%d %s %s failed with %s: %s" %
                                      (head, k, len(calls), name, detail, what, p))
                self.finish(s)
        return g

    def faults_at(self, calls, k, signals, existing):
        name, detail = calls[k - 1]
        if signals:
            # Each call gets one of the signals in turn, or all of them.
            chosen = signals if self.all_signals else [signals[k % len(signals)]]
            for sig in chosen:
                yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_SIGNAL": str(int(sig))},
                       Fault(name, detail, None, int(sig), False, False, None))
            if name in WRITES or name in OPENS or name == "read":
                sig = chosen[0]
                yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_SIGNAL": str(int(sig)), "VELMORA_FAULT_EINTR": "1"},
                       Fault(name, detail, None, int(sig), True, False, None))
            return
        yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_ERRNO": "EIO"},
               Fault(name, detail, "EIO", None, False, must_be_reported(calls, k), None))
        for code in WRITE_ERRORS.get(name, []):
            # A full disk or a size limit refuses every later write too.
            yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_ERRNO": code, "VELMORA_FAULT_PERSIST": "1"},
                   Fault(name, detail, code, None, False, must_be_reported(calls, k), None))
        fallbacks = list(FALLBACKS.get(name, []))
        if name in OPENS and " creat" in detail and " excl" in detail:
            # The output's folder refuses a new file: an existing output is
            # then copied over from a temporary in TMPDIR; in TMPDIR itself
            # that is the end.
            if existing and not detail.startswith("tmp/"):
                fallbacks += ["EACCES"]
            else:
                yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_ERRNO": "EACCES"},
                       Fault(name, detail, "EACCES", None, False, False, None))
            yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_ERRNO": "EEXIST"},
                   Fault(name, detail, "EEXIST", None, False, False, "tolerant"))
        for code in fallbacks:
            yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_ERRNO": code},
                   Fault(name, detail, code, None, False, False, "fallback"))
        for code in APPEARED.get(name, []):
            yield ({"VELMORA_FAULT_AT": str(k), "VELMORA_FAULT_ERRNO": code},
                   Fault(name, detail, code, None, False, False, "tolerant"))


def python_has(package, name):
    """Whether the binding in `package` defines `name`, read from its source."""
    try:
        with open(os.path.join(package, "velmora", "__init__.py"), "r") as f:
            return ("def %s(" % name) in f.read()
    except OSError:
        return False


def main():
    global NOBODY, MOUNTS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--command", required=True, help="the command, linked against the shared library")
    parser.add_argument("--host", required=True, help="velmora-fault-host")
    parser.add_argument("--shim", required=True, help="velmora-fault-shim.so")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("VELMORA_FAULT_JOBS", "0")) or
                        min(8, 2 * len(os.sched_getaffinity(0))), help="runs at a time (default: two per core, at most 8)")
    parser.add_argument("--signals", choices=["rotate", "all", "none"], default="rotate",
                        help="at each call of the command, one of SIGINT, SIGTERM and SIGHUP in turn (default), "
                             "each of them, or none")
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--kinds", default=os.environ.get("VELMORA_FAULT_KINDS", ""),
                        help="only the kinds whose names contain one of these comma-separated words")
    parser.add_argument("--forms", default=os.environ.get("VELMORA_FAULT_FORMS", "command,ex,file,export,cancel,python,batch"))
    parser.add_argument("--directions", default="json2xml,xml2json,jsonx2json")
    parser.add_argument("--library", help="the shared library, for the python form")
    parser.add_argument("--python-package", help="the folder holding the velmora package, for the python form")
    parser.add_argument("--python", default="/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable,
                        help="the interpreter of the python form, which runs as nobody too")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    programs = Programs(args)
    try:
        user = pwd.getpwnam("nobody")
        NOBODY = (user.pw_uid, user.pw_gid)
    except KeyError:
        NOBODY = None
    started = time.monotonic()
    base = tempfile.mkdtemp(prefix="velmora-faults-")
    os.chmod(base, 0o755)
    table = Table(programs, base, args.jobs)
    table.all_signals = args.signals == "all"
    probes = {"nobody": probe_nobody(), "attributes": probe_attributes(base), "mount": probe_mount(base)}
    MOUNTS = probes["mount"] is None
    wanted = [w for w in args.kinds.split(",") if w]
    forms = [f for f in args.forms.split(",") if f and (f != "python" or args.python_package)]
    directions = [d for d in args.directions.split(",") if d]
    if args.python_package and not python_has(args.python_package, "convert_jsonx2json"):
        DIRECTION_FORMS["jsonx2json"].discard("python")
    direction_forms = lambda direction: [f for f in forms if f in DIRECTION_FORMS.get(direction, forms)]
    groups = []
    skipped = []
    for kind in KINDS:
        if wanted and not any(w in kind[0] for w in wanted):
            continue
        if kind[3] and probes[kind[3]]:
            skipped.append("%s: %s" % (kind[0], probes[kind[3]]))
            continue
        for direction in directions:
            for form in direction_forms(direction):
                if form == "batch" or (kind[4] and form not in kind[4]):
                    continue
                groups.append((kind, direction, form, None))
                if form == "command" and args.signals != "none":
                    groups.append((kind, direction, form, [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]))
                if form == "cancel":
                    groups[-1] = (kind, direction, form, [signal.SIGTERM])
    if "batch" in forms and not wanted:
        for direction in directions:
            groups.append((None, direction, "batch", None))
            if args.signals != "none":
                groups.append((None, direction, "batch", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]))
    # The longest first, so that the last runs do not wait on one of them.
    groups.sort(key=lambda g: (g[0] is not None and g[0][2] != "large", g[2] != "batch"))
    for line in skipped:
        print("fault table: skipped %s" % line)
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(table.sweep, *g) for g in groups]
            for f in futures:
                results.append(f.result())
    finally:
        if not args.keep:
            shutil.rmtree(base, ignore_errors=True)
    elapsed = time.monotonic() - started

    problems = [p for g in results for p in g.problems]
    # Per kind: the calls of one run in each direction and form (failed
    # one by one), the calls failed over all of them, and the runs.
    per_kind = {}
    for g in results:
        entry = per_kind.setdefault(g.kind[0] if g.kind else "batch of three", {"calls": {}, "runs": 0})
        entry["calls"][g.direction, g.form] = g.calls
        entry["runs"] += g.runs
    kinds = len([name for name in per_kind if name != "batch of three"])
    print("fault table: %d output kinds%s, %d runs in %.1f s (%d at a time)" %
          (kinds, " and a batch" if "batch of three" in per_kind else "", sum(g.runs for g in results), elapsed,
           args.jobs))
    for name, entry in per_kind.items():
        calls = sorted(entry["calls"].values())
        print("  %-36s %3d-%-3d calls a run, %4d failed in turn, %5d runs" %
              (name, calls[0], calls[-1], sum(calls), entry["runs"]))
    for p in problems:
        print("FAIL: " + p)
    print("fault table: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
