"""velmora.dask against the `velmora` command built from the same tree.

The command is the expectation: each test runs it and velmora.dask on
identical trees, by the same relative paths, and compares the output
trees byte for byte, the summaries but for the seconds, the failure lines
and the exit statuses.  Everything runs on 127.0.0.1 with ports the
system picks.  Environment: VELMORA_CLI (the command), VELMORA_LIBRARY,
PYTHONPATH (this tree's python/), VELMORA_CORPUS (optional).
"""

import contextlib
import glob
import io
import json
import logging
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

import dask.bag as db
from distributed import Client, LocalCluster

import velmora
import velmora.dask
from velmora.dask.__main__ import main

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "tests"))
from test_velmora import _created_names  # noqa: E402  (the binding's tests: names made in a folder)

CLI = os.environ["VELMORA_CLI"]
CORPUS = os.environ.get("VELMORA_CORPUS", "")
SECONDS = re.compile(rb" in [0-9]+\.[0-9] s\n$")

_cluster = _client = None


def setUpModule():
    global _cluster, _client
    _cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1", scheduler_port=0,
                            dashboard_address=None, silence_logs=logging.CRITICAL)
    _client = Client(_cluster, set_as_default=False)


def tearDownModule():
    _client.close()
    _cluster.close()


def run_cli(cwd, argv):
    done = subprocess.run([CLI] + argv, cwd=cwd, capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


@contextlib.contextmanager
def working_folder(path):
    before = os.getcwd()
    os.chdir(path)
    try:
        yield
    finally:
        os.chdir(before)


def run_dask(cwd, argv):
    out, err = io.BytesIO(), io.BytesIO()
    with working_folder(cwd):
        status = main(argv, client=_client, out=out, err=err)
    return status, out.getvalue(), err.getvalue()


def tree(root):
    """Every file below root (hidden ones and leftovers included): relative path -> bytes."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[os.path.relpath(path, root)] = ("link", os.readlink(path))
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def lines(text):
    return text.decode("utf-8", "surrogateescape").splitlines()


class Agreement(unittest.TestCase):
    def assertSameRun(self, cli, mine):
        self.assertEqual(mine[0], cli[0], "exit status; stderr %r" % mine[2])
        self.assertEqual(SECONDS.sub(b"", mine[1]), SECONDS.sub(b"", cli[1]), "summary")
        self.assertEqual(lines(mine[2]), lines(cli[2]))


# ---- the rules, case by case --------------------------------------------------

def _build(root, files):
    """Makes `files` under `root`: path -> bytes, None for a folder,
    ("link", target) or ("mode", bits, bytes)."""
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full) or root, exist_ok=True)
        if content is None:
            os.makedirs(full, exist_ok=True)
        elif isinstance(content, tuple) and content[0] == "link":
            os.symlink(content[1], full)
        elif isinstance(content, tuple) and content[0] == "mode":
            with open(full, "wb") as f:
                f.write(content[2])
            os.chmod(full, content[1])
        else:
            with open(full, "wb") as f:
                f.write(content)


_NS = b'xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"'
_JSONX = b'<json:object ' + _NS + b'><json:string name="a\\&quot;b">x</json:string><json:number name="n"> 7 </json:number>' \
    b'<json:array name="e"/></json:object>'
_NAMED = b'<JsonItem type="json:array"><JsonItem type="json:string">x</JsonItem><JsonItem type="json:null"/></JsonItem>'
_TWICE = b'<json:object ' + _NS + b'><json:null name="a" id="1"/>\r\n<json:null name="a"/></json:object>'

RULE_CASES = [
    # (what, files, argv)
    ("an output that would replace its input", {"x.xml": b"[1]", "y.json": b"[2]", "z.json": b"[3]"},
     ["json2xml", "x.xml", "y.json", "z.json"]),
    ("a folder without -r", {"d/a.json": b"{}"}, ["json2xml", "d"]),
    ("-o names a file", {"f": b"x", "a.json": b"[1]"}, ["json2xml", "-o", "f", "a.json"]),
    ("an output folder blocked by a file", {"o/sub": b"x", "t/sub/a.json": b"[1]", "t/b.json": b"[2]"},
     ["json2xml", "-r", "-o", "o", "t"]),
    ("an output that is a folder", {"o/a.xml": None, "a.json": b"[1]"}, ["json2xml", "-o", "o", "a.json"]),
    ("one output for two inputs", {"a/b.json": b"[1]", "b.json": b"[2]"}, ["json2xml", "-o", "o", "b.json", "a/b.json",
                                                                          "a/../b.json"]),
    ("an empty folder is noted", {"e": None, "a.xml": b"<a/>"}, ["xml2json", "-r", "e", "a.xml"]),
    ("missing and dangling inputs", {"gone.xml": ("link", "nowhere"), "a.xml": b"<a/>"},
     ["xml2json", "-o", "o", "missing.xml", "gone.xml", "a.xml"]),
    ("a name holding a newline, malformed", {"t/a\nb.xml": b"<a>\n<b></a>"}, ["xml2json", "-r", "t"]),
    ("an existing output keeps its mode", {"a.xml": b"<a>1</a>", "a.json": ("mode", 0o640, b"old")},
     ["xml2json", "a.xml"]),
    ("an output reached by a symbolic link is written through it",
     {"a.xml": b"<a>1</a>", "o/a.json": ("link", "../real.json"), "real.json": b"old"},
     ["xml2json", "-o", "o", "a.xml"]),
    ("extensions in any case, hidden and extensionless names",
     {"t/A.JSON": b'{"a":1}', "t/.json": b"[1]", "t/b.json.txt": b"[1]", "t/c.": b"[1]", "t/s/d.Json": b'["x"]'},
     ["json2xml", "-r", "-o", "out", "t"]),
    ("a dialect", {"a.json": b'{"k":[1,"x"]}'}, ["json2xml", "--format", "named", "-o", "o", "a.json"]),
    # Written in place through the link: --strict fails it, the header stays.
    ("a header-only result written in place, strict",
     {"h.json": b"[1,", "o/h.xml": ("link", "../real.xml"), "real.xml": b"old", "a.json": b"[1]"},
     ["json2xml", "--strict", "-o", "o", "h.json", "a.json"]),
    ("a write the device refuses, with the system's reason",
     {"a.xml": b"<a>1</a>", "o/a.json": ("link", "/dev/full")},
     ["xml2json", "-o", "o", "a.xml"]),
    ("a header-only result written to a device", {"b.json": b"[1", "p/b.xml": ("link", "/dev/full")},
     ["json2xml", "-o", "p", "b.json"]),
    ("indented JSON with LF line ends", {"a.xml": b'<r a="1"><b>x</b><b/><c></c></r>', "e.xml": b"<e/>"},
     ["xml2json", "--indent", "2", "--lf", "-o", "o", "a.xml", "e.xml"]),
    ("a tab per level", {"a.xml": b"<r><b><c>1</c></b></r>"}, ["xml2json", "--indent", "tab", "-o", "o", "a.xml"]),
    ("LF line ends in JSONx, every number mode taken",
     {"a.json": b'{"n":[1,2.5,9.95,123456789012345678]}', "b.json": b"7"},
     ["json2xml", "--lf", "--numbers", "shortest", "-o", "o", "a.json", "b.json"]),
    ("the number modes", {"a.json": b'{"n":[0.07,123456789012345678,1E2]}'},
     ["json2xml", "--numbers", "source", "a.json"]),
    ("strict in both directions", {"a.xml": b"<a>1</a>", "b.xml": b"<b>", "h.json": b"[", "ok.json": b"[1]"},
     ["xml2json", "--strict", "-o", "o", "a.xml", "b.xml"]),
    ("a declared encoding, as it is and converted",
     {"l.xml": b'<?xml version="1.0" encoding="ISO-8859-1"?><a>\xe9t\xe9</a>',
      "w.xml": b'<?xml version="1.0" encoding="windows-1252"?><a>\x80\x81</a>', "u.xml": b"<a>\xc3\xa9</a>"},
     ["xml2json", "--encoding", "declared", "-o", "o", "l.xml", "w.xml", "u.xml"]),
    ("a declared encoding's bytes copied, warned", {"l.xml": b'<?xml version="1.0" encoding="latin1"?><a>\xe9</a>'},
     ["xml2json", "-o", "o", "l.xml"]),
    ("-n: existing outputs skipped unread, the others written",
     {"a.xml": b"<a", "b.xml": b"<b/>", "c.xml": b"<c/>", "o/a.json": b"old", "o/b.json": ("link", "gone.json")},
     ["xml2json", "-n", "-o", "o", "a.xml", "b.xml", "c.xml"]),
    ("JSONx read back, the dialect each file shows; a refusal and warnings",
     {"t/a.xml": _JSONX, "t/s/b.XML": _NAMED, "t/twice.xml": _TWICE, "t/bad.xml": b"<json:object " + _NS + b">\n1",
      "t/none.xml": b"<?xml version='1.0'?>", "t/c.json": b"[1]"},
     ["jsonx2json", "-r", "-o", "o", "t"]),
    ("JSONx with every option", {"a.xml": _JSONX, "b.xml": _TWICE},
     ["jsonx2json", "--names", "plain", "--indent", "2", "--lf", "--format", "jsonx", "--encoding", "declared", "-o", "o",
      "a.xml", "b.xml"]),
    ("JSONx in another dialect than the one named", {"a.xml": _JSONX, "b.xml": _NAMED, "o/b.json": b"old"},
     ["jsonx2json", "--format", "named", "-n", "-o", "o", "a.xml", "b.xml"]),
    ("JSONx, strict: a warning fails the file", {"a.xml": _JSONX, "twice.xml": _TWICE},
     ["jsonx2json", "--strict", "-o", "o", "a.xml", "twice.xml"]),
]


class Rules(Agreement):
    def test_cases(self):
        for what, files, argv in RULE_CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as top:
                ref, mine = os.path.join(top, "cli"), os.path.join(top, "dask")
                for root in (ref, mine):
                    os.makedirs(root)
                    _build(root, files)
                cli = run_cli(ref, argv)
                ours = run_dask(mine, argv)
                self.assertSameRun(cli, ours)
                self.assertEqual(tree(mine), tree(ref))
                modes = [{p: os.lstat(os.path.join(root, p)).st_mode for p in tree(root)} for root in (ref, mine)]
                self.assertEqual(modes[1], modes[0])

    def test_no_clobber_skips_and_counts(self):
        # b.xml is malformed: skipped, it is not read, so it does not fail.
        files = {"in/a.xml": b"<a>1</a>", "in/b.xml": b"<b>2", "in/c.xml": b"<c/>", "out/a.json": b"old",
                 "out/b.json": ("link", "gone.json")}
        # Bytes as the command counts them: those of the files not skipped.
        size = velmora.dask._batch.format_bytes(len(files["in/c.xml"]))
        every = velmora.dask._batch.format_bytes(sum(len(files["in/%s.xml" % n]) for n in "abc"))
        with tempfile.TemporaryDirectory() as top:
            _build(top, files)
            status, out, err = run_dask(top, ["xml2json", "-n", "-r", "-o", "out", "in"])
            self.assertEqual((status, SECONDS.sub(b"", out), err),
                             (0, b"1 converted, 0 failed, 2 skipped, %s" % size.encode(), b""))
            self.assertEqual(tree(os.path.join(top, "out")),
                             {"a.json": b"old", "b.json": ("link", "gone.json"), "c.json": b'{"c":null}\r\n'})
            # Without it, every existing output is replaced, the link's
            # target made; the malformed file fails and leaves its link.
            with working_folder(top):
                summary = velmora.dask.convert_files(_client, "xml2json", ["in/a.xml", "in/b.xml", "in/c.xml"],
                                                     "out")
            self.assertEqual((summary.converted, summary.failed, summary.skipped, summary.replaced), (2, 1, 0, 2))
            self.assertEqual(SECONDS.sub(b"", summary.line().encode() + b"\n"),
                             b"2 converted, 1 failed, 2 replaced, %s" % every.encode())
            self.assertEqual(tree(os.path.join(top, "out")),
                             {"a.json": b'{"a":"1"}\r\n', "b.json": ("link", "gone.json"), "c.json": b'{"c":null}\r\n'})
            self.assertFalse(os.path.lexists(os.path.join(top, "out", "gone.json")))

    def test_summary_line_is_the_commands(self):
        cases = [
            ((318, 0, 354000, 0.04, 3, 12), "318 converted, 0 failed, 3 skipped, 12 replaced, 354 kB in 0.0 s"),
            ((1, 2, 999, 1.25, 0, 5), "1 converted, 2 failed, 5 replaced, 999 B in 1.2 s"),
            ((0, 0, 0, 0.0, 7, 0), "0 converted, 0 failed, 7 skipped, 0 B in 0.0 s"),
            ((5, 0, 999500, 12.96, 0, 0), "5 converted, 0 failed, 1.0 MB in 13.0 s"),
        ]
        for arguments, line in cases:
            self.assertEqual(velmora.dask._batch.summary_line(*arguments), line)

    def test_usage_errors_exit_2(self):
        for argv in (["yaml2json", "a"], ["xml2json"], ["xml2json", "--format", "named", "a.xml"],
                     ["xml2json", "--numbers", "source", "a.xml"], ["json2xml", "--indent", "2", "a.json"],
                     ["json2xml", "--encoding", "declared", "a.json"], ["xml2json", "--indent", "9", "a.xml"],
                     ["xml2json", "--indent", "0", "a.xml"], ["json2xml", "--numbers", "exact", "a.json"],
                     ["xml2json", "--encoding", "utf-8", "a.xml"],
                     ["json2xml", "-"], ["json2xml", "--workers", "0", "a.json"],
                     ["jsonx2json", "--numbers", "source", "a.xml"], ["xml2json", "--names", "plain", "a.xml"],
                     ["jsonx2json", "--names", "escaped", "a.xml"], ["jsonx2json", "--format", "yaml", "a.xml"]):
            with self.subTest(argv=argv), contextlib.redirect_stderr(io.StringIO()):
                self.assertEqual(run_dask(".", argv)[0], 2)


# ---- 2,000 generated files ----------------------------------------------------

def _json_doc(rng, depth=0):
    kind = rng.randrange(6 if depth < 3 else 3)
    if kind == 0:
        return rng.choice([0, -17, 3.25, 1e300, 12345678901234567890, True, False, None])
    if kind in (1, 2):
        return "".join(rng.choice(["a", "<", "&", '"', "ü", "\t", "\\", " ", "\u20ac", "x"]) for _ in range(rng.randrange(8)))
    if kind in (3, 4):
        return {"k%d%s" % (i, rng.choice(["", "<", "é"])): _json_doc(rng, depth + 1) for i in range(rng.randrange(4))}
    return [_json_doc(rng, depth + 1) for _ in range(rng.randrange(4))]


def _xml_doc(rng):
    items = "".join('<item id="%d"%s>%s</item>' % (i, ' kind="a&amp;b"' if i % 2 else "",
                                                   rng.choice(["x", "1.5", "<![CDATA[<c>]]>", "", "ü &lt; v"]))
                    for i in range(rng.randrange(1, 6)))
    return '<?xml version="1.0"?>\n<root n="%d">\n%s\n<empty/></root>\n' % (rng.randrange(100), items)


def make_tree(root, count, rng):
    """`count` files in nested folders: JSON and XML, some malformed, two
    that root cannot read (/proc/self/mem reads fail), and entries the
    command passes over (a FIFO, a dangling link, other extensions).
    Returns the number of good files of each direction."""
    good = {"json2xml": 0, "xml2json": 0}
    folders = [""] + ["d%d" % i for i in range(8)] + ["d%d/e%d" % (i, j) for i in range(8) for j in range(3)] + \
              ["d1/e1/f/g", "folder.json"]
    for i in range(count):
        folder = os.path.join(root, rng.choice(folders))
        os.makedirs(folder, exist_ok=True)
        roll = rng.random()
        if roll < 0.45:
            name, data, good_for = "j%04d%s" % (i, rng.choice([".json", ".json", ".JSON"])), \
                json.dumps(_json_doc(rng), ensure_ascii=rng.random() < 0.5).encode(), "json2xml"
            if rng.random() < 0.05:
                # JSON that cannot be read: the header alone and a warning, or with --strict a failure.
                data = data[: len(data) // 2] + b"\x01"
        elif roll < 0.92:
            name, data, good_for = "x%04d%s" % (i, rng.choice([".xml", ".xml", ".Xml"])), _xml_doc(rng).encode(), "xml2json"
            if rng.random() < 0.05:
                data, good_for = data.replace(b'id="', b"id=", 1), None
        else:
            name, data, good_for = "o%04d%s" % (i, rng.choice([".txt", ".json.bak", ".xmlx"])), b"{}", None
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        if good_for:
            good[good_for] += 1
    os.symlink("/proc/self/mem", os.path.join(root, "d2", "unreadable.json"))
    os.symlink("/proc/self/mem", os.path.join(root, "d3", "unreadable.xml"))
    os.symlink("nowhere", os.path.join(root, "d4", "dangling.xml"))
    os.mkfifo(os.path.join(root, "d5", "pipe.xml"))
    return good


# Keys --format named refuses: a digit first, a NUL and a newline inside,
# long ones cut in the failure line (one inside a two-byte character).
REFUSED_KEYS = ["1st", "2\u0000x\n", "3" + "é" * 40, "4" + "x" * 60]


class GeneratedTree(Agreement):
    def test_two_thousand_files_both_directions(self):
        with tempfile.TemporaryDirectory() as top:
            ref, mine = os.path.join(top, "cli"), os.path.join(top, "dask")
            for root in (ref, mine):
                good = make_tree(os.path.join(root, "t"), 2000, random.Random(13))
                for path in ("t/clash.xml", "clash.xml"):
                    with open(os.path.join(root, path), "wb") as f:
                        f.write(b"<clash/>")  # xml2json: one output for both, the second refused
                os.mkdir(os.path.join(root, "empty"))
                for i, key in enumerate(REFUSED_KEYS):
                    with open(os.path.join(root, "t", "d6", "key%d.json" % i), "wb") as f:
                        f.write(json.dumps({"a": [{key: 1}]}, ensure_ascii=i % 2 == 0).encode())
            good["json2xml"] += len(REFUSED_KEYS)  # in JSONX any key is written
            operands = ["t", "empty", "missing.json", "clash.xml"]
            runs = [("json2xml",), ("xml2json",), ("json2xml", "--strict"), ("json2xml", "--format", "named")]
            said = {}
            for options in runs:
                with self.subTest(options):
                    out = "out" + "".join(options)
                    argv = list(options) + ["-r", "-o", out] + operands
                    cli, ours = run_cli(ref, argv), run_dask(mine, argv)
                    self.assertSameRun(cli, ours)
                    produced = tree(os.path.join(mine, out))
                    self.assertEqual(produced, tree(os.path.join(ref, out)))
                    self.assertFalse([p for p in produced if ".velmora-" in p])
                    if len(options) == 1:
                        # The good files and one clash.xml (json2xml: read as JSON, the header alone).
                        self.assertTrue(ours[1].startswith(b"%d converted, " % (good[options[0]] + 1)), ours[1])
                    said[options] = lines(ours[2])
            # The tree holds what each run is there for: warnings that
            # --strict turns into failures (clash.xml, read as JSON, among
            # them), and keys the dialect refuses.
            warned = [line for line in said[("json2xml",)] if line.endswith("; the output holds only the header")]
            self.assertGreater(len(warned), 3)
            clash = [line for line in warned if line.startswith("velmora: clash.xml: the JSON root could not be read")]
            self.assertEqual(len(clash), 1, warned)
            self.assertTrue(clash[0].endswith("(line 1, column 1); the output holds only the header"), clash)
            self.assertTrue(set(line[: -len("; the output holds only the header")] for line in warned) <=
                            set(said[("json2xml", "--strict")]))
            refused = [line for line in said[("json2xml", "--format", "named")] if ": the key " in line]
            shown = ['"1st"', '"2\\000x\\n"', '"3' + "é" * 23 + '..."', '"4' + "x" * 47 + '..."']
            self.assertEqual(refused, ["velmora: t/d6/key%d.json: the key %s cannot be written as --format named" % i_key
                                       for i_key in enumerate(shown)])

    @unittest.skipUnless(sys.platform.startswith("linux"), "inotify")
    def test_temporary_files_carry_the_run_tag(self):
        # What the final sweep looks for is what the workers' library makes,
        # names too long for the long form included.
        with tempfile.TemporaryDirectory() as top:
            long_name = "l" * (os.pathconf(top, "PC_NAME_MAX") - len(".json"))
            files = {"in/%s.xml" % name: b"<a>%d</a>" % i for i, name in enumerate(["a", "b", long_name])}
            _build(top, files)
            os.mkdir(os.path.join(top, "out"))
            with working_folder(top), _created_names(os.path.join(top, "out")) as created:
                summary = velmora.dask.convert_files(_client, "xml2json", sorted(files), "out")
            self.assertEqual(summary.converted, 3)
            temporaries = [name for name in created if name.startswith(".")]
            self.assertEqual(len(temporaries), 3, created)
            runs = {re.match(r"(?:\.[^/]+)?\.velmora-(d[0-9a-f]{12})-", name).group(1) for name in temporaries}
            self.assertEqual(len(runs), 1, temporaries)
            run = runs.pop()
            self.assertTrue(all(velmora.dask._batch.is_temporary_of(name, run) for name in temporaries))
            self.assertEqual(len([name for name in temporaries if name.startswith(".velmora-")]), 1, temporaries)
            self.assertEqual(sorted(os.listdir(os.path.join(top, "out"))), sorted(n + ".json" for n in
                                                                                     ["a", "b", long_name]))

    def test_tasks_are_groups(self):
        jobs = [(i, velmora.dask._batch.Job("f%d" % i, "g%d" % i, 200)) for i in range(10000)]
        groups = velmora.dask._groups(jobs, 3)
        self.assertLessEqual(len(groups), 12)
        self.assertEqual([i for g in groups for i, _ in g], list(range(10000)))
        big = [(i, velmora.dask._batch.Job("f", "g", 64 << 20)) for i in range(5)]
        self.assertEqual(len(velmora.dask._groups(big, 3)), 5)

    def test_group_sizes_around_their_floors(self):
        MiB = 1 << 20

        def sizes(byte_counts, slots):
            jobs = [(i, velmora.dask._batch.Job("f%d" % i, "g%d" % i, b)) for i, b in enumerate(byte_counts)]
            return [len(g) for g in velmora.dask._groups(jobs, slots)]

        # One worker thread wants four tasks; a task holds at least 16
        # files, and is cut once it reaches 4 MiB.
        cases = [
            ([1] * 15, [15]), ([1] * 16, [16]), ([1] * 17, [16, 1]),      # the 16-file floor
            ([1] * 63, [16, 16, 16, 15]), ([1] * 64, [16] * 4),           # a quarter of the files ...
            ([1] * 65, [17, 17, 17, 14]),                                 # ... once above the floor
            ([MiB] * 3 + [MiB - 1, 1], [5]),                              # 4 MiB - 1, then 4 MiB at the 5th
            ([MiB] * 4 + [1], [4, 1]),                                    # 4 MiB exactly
            ([MiB] * 3 + [MiB + 1, 1], [4, 1]),                           # 4 MiB + 1
            ([16 * MiB] * 3, [1, 1, 1]),                                  # a quarter of 48 MiB: 12 MiB
        ]
        for byte_counts, want in cases:
            self.assertEqual(sizes(byte_counts, 1), want, (len(byte_counts), sum(byte_counts)))


# ---- a worker killed in the middle ----------------------------------------------

class KilledWorker(Agreement):
    def test_sigkill_mid_run(self):
        with tempfile.TemporaryDirectory() as top:
            rng = random.Random(7)
            ref, mine = os.path.join(top, "cli"), os.path.join(top, "dask")
            slow = _xml_doc(rng).encode()
            for root in (ref, mine):
                make_tree(os.path.join(root, "t"), 200, random.Random(5))
                with open(os.path.join(root, "after.xml"), "wb") as f:
                    f.write(b"<after>1</after>")
            with open(os.path.join(ref, "slow.xml"), "wb") as f:
                f.write(slow)
            fifo = os.path.join(mine, "slow.xml")
            os.mkfifo(fifo)
            argv_ops = ["t", "slow.xml", "after.xml"]
            cli = run_cli(ref, ["xml2json", "-r", "-o", "out"] + argv_ops)

            result, told = {}, []

            def convert():
                with working_folder(mine):
                    result["summary"] = velmora.dask.convert_files(_client, "xml2json", argv_ops, "out",
                                                                   recursive=True, task_files=8, notes=told.append)

            # The task that holds slow.xml, as convert_files will cut them.
            with working_folder(mine):
                plan = velmora.dask._batch.plan_batch("xml2json", argv_ops, "out", True)
            items = [(i, job) for i, job in enumerate(plan.jobs) if not job.refusal]
            groups = velmora.dask._groups(items, sum(_client.nthreads().values()), task_files=8)
            slow_task = [n for n, group in enumerate(groups) if any(job.input == "slow.xml" for _, job in group)]
            self.assertEqual(len(slow_task), 1)

            worker = threading.Thread(target=convert)
            worker.start()
            self.addCleanup(worker.join, 60)
            self.addCleanup(_release, fifo, worker)  # should the test fail before it writes the FIFO
            # Every task is done but the slow file's, which waits for a
            # writer to open its input.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not _only_task(_client.processing(), slow_task[0]):
                time.sleep(0.01)
            holder = [(address, keys) for address, keys in _client.processing().items() if keys]
            self.assertTrue(_only_task(dict(holder), slow_task[0]), holder)
            pid = _client.run(os.getpid, workers=[holder[0][0]])[holder[0][0]]
            # What a worker that dies while writing leaves: temporary files
            # named with the run's tag (the task's key is velmora-RUN-N),
            # in the long and the short form.  Those of another run, or
            # other names, stay.
            run = list(holder[0][1])[0].split("-")[1]
            sub = sorted(d for d in os.listdir(os.path.join(ref, "out")) if os.path.isdir(os.path.join(ref, "out", d)))[0]
            stale = [".a.json.velmora-%s-17-3.tmp" % run, ".velmora-%s-9.tmp" % run,
                     sub + "/.b.json.velmora-%s-1.tmp" % run,
                     os.path.join(os.environ.get("TMPDIR") or "/tmp", ".c.json.velmora-%s-2.tmp" % run)]
            foreign = [".a.json.velmora-d000000000000-1.tmp", ".a.json.velmora-%s-1.tmp.keep" % run]
            os.makedirs(os.path.join(mine, "out", sub), exist_ok=True)
            self.addCleanup(velmora.dask._batch._remove, stale[-1])
            for name in stale + foreign:
                with open(os.path.join(mine, "out", name), "wb") as f:
                    f.write(b"<cut")
            os.kill(pid, signal.SIGKILL)
            # Gone for sure: a dying reader would still take what is written.
            self.assertTrue(_dead(pid, 30))
            writer = _wait_for_reader(fifo, 60)  # run again on another worker
            os.write(writer, slow)
            os.close(writer)
            worker.join(120)
            self.assertFalse(worker.is_alive())
            _client.wait_for_workers(3, timeout=60)

            summary = result["summary"]
            self.assertEqual(summary.messages, lines(cli[2]))
            # The lost worker, told once as it happened; the files it held
            # converted on the others.
            self.assertEqual(told, ["velmora: the worker %s was lost; its tasks run again on the others" % holder[0][0]])
            # The outputs the lost worker had put in place are written again,
            # and still count as converted, not replaced.
            self.assertEqual(SECONDS.sub(b"", summary.line().encode() + b"\n"), SECONDS.sub(b"", cli[1]))
            sizes = sum(os.path.getsize(p) for p in _inputs(mine, "t", ".xml")) + len(b"<after>1</after>")
            self.assertEqual(summary.bytes, sizes)  # the FIFO counts 0 bytes, as its size is
            for name in stale:
                self.assertFalse(os.path.exists(os.path.join(mine, "out", name)), name)
            for name in foreign:
                os.remove(os.path.join(mine, "out", name))
            self.assertEqual(tree(os.path.join(mine, "out")), tree(os.path.join(ref, "out")))


def _inputs(root, folder, extension):
    found = []
    for dirpath, dirs, files in os.walk(os.path.join(root, folder)):
        for name in files + dirs:
            path = os.path.join(dirpath, name)
            if name.lower().endswith(extension) and os.path.isfile(path) and \
                    not os.path.realpath(path).startswith("/proc/"):
                found.append(path)
    return found


def _only_task(processing, number):
    """Whether the only task running is the run's task `number` (keys are velmora-RUN-N)."""
    keys = [key for keys in processing.values() for key in keys]
    return len(keys) == 1 and str(keys[0]).endswith("-%d" % number)


def _release(fifo, thread):
    """Opens and closes `fifo` for writing until `thread` ends, so that a
    reader waiting for a writer goes on (and reads an empty text)."""
    deadline = time.monotonic() + 60
    while thread.is_alive() and time.monotonic() < deadline:
        with contextlib.suppress(OSError):
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        time.sleep(0.05)


def _wait_for_reader(fifo, seconds):
    deadline = time.monotonic() + seconds
    while True:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            if time.monotonic() > deadline:
                raise AssertionError("nobody opened %s" % fifo)
            time.sleep(0.01)


def _dead(pid, seconds):
    """Whether every thread of `pid` is gone within `seconds`: its leader
    turns zombie while other threads (one of them reading a FIFO) still
    exit, and the process's files are closed only after the last."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X") and \
                        os.listdir("/proc/%d/task" % pid) == [str(pid)]:
                    return True
        except OSError:
            return True
        time.sleep(0.01)
    return False


def _link(pid, fd):
    try:
        return os.readlink("/proc/%d/fd/%s" % (pid, fd))
    except OSError:
        return None


def _has_open(pid, path):
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                with contextlib.suppress(OSError):
                    if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                        return True
        except OSError:
            return False
        time.sleep(0.01)
    return False


# ---- a scheduler and workers started on their own -------------------------------

class SeparateProcesses(Agreement):
    def test_scheduler_and_two_workers(self):
        with tempfile.TemporaryDirectory() as top:
            ref, mine = os.path.join(top, "cli"), os.path.join(top, "dask")
            for root in (ref, mine):
                make_tree(os.path.join(root, "t"), 150, random.Random(3))
            address_file = os.path.join(top, "scheduler.json")
            python = sys.executable
            quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            started = [subprocess.Popen([python, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                         "--port", "0", "--no-dashboard", "--scheduler-file", address_file], **quiet)]
            try:
                deadline = time.monotonic() + 60
                while not os.path.exists(address_file) and time.monotonic() < deadline:
                    time.sleep(0.05)
                for _ in range(2):
                    started.append(subprocess.Popen([python, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                                                     address_file, "--nthreads", "1", "--host", "127.0.0.1",
                                                     "--no-dashboard"], **quiet))
                with Client(scheduler_file=address_file, timeout="60s", set_as_default=False) as client:
                    client.wait_for_workers(2, timeout=60)
                    address = client.scheduler.address
                argv = ["xml2json", "-r", "-o", "out", "t", "missing.xml"]
                cli = run_cli(ref, argv)
                done = subprocess.run([python, "-m", "velmora.dask"] + argv + ["--scheduler", address], cwd=mine,
                                      capture_output=True, timeout=120)
                self.assertSameRun(cli, (done.returncode, done.stdout, done.stderr))
                self.assertEqual(tree(os.path.join(mine, "out")), tree(os.path.join(ref, "out")))
            finally:
                for process in reversed(started):
                    process.terminate()
                for process in started:
                    try:
                        process.wait(20)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()


# ---- dask.bag of in-memory documents --------------------------------------------

def _expected(convert, document, **options):
    try:
        return convert(document, **options)
    except velmora.XmlSyntaxError as error:
        return velmora.dask.ConversionError(error.message, error.line, error.column, error.offset)


def _expected_value(convert, document, **options):
    try:
        return convert(document, **options)
    except velmora.VelmoraError as error:
        return velmora.dask._error_value(error)


class Bags(unittest.TestCase):
    def setUp(self):
        # The expectations come from velmora's own functions, which warn of
        # what the corpus's documents cannot carry; the bag helpers do not.
        quiet = warnings.catch_warnings()
        quiet.__enter__()
        self.addCleanup(quiet.__exit__, None, None, None)
        warnings.simplefilter("ignore", velmora.ConversionWarning)

    def corpus(self, folder, pattern):
        paths = sorted(glob.glob(os.path.join(CORPUS, folder, pattern))) if CORPUS else []
        found = []
        for path in paths:
            with open(path, "rb") as f:
                found.append(f.read())
        return found

    def test_xml_bag_agrees_and_gives_the_error_value(self):
        malformed = b"<a>\n  <b x=1/></a>"
        docs = self.corpus("xml", "*.xml") + [b"<a>x</a>", malformed]
        got = db.from_sequence(docs, npartitions=4).map(velmora.dask.xml_to_json).compute(scheduler=_client.get)
        self.assertEqual(got, [_expected(velmora.xml_to_json, d) for d in docs])
        error = got[-1]
        self.assertIsInstance(error, velmora.dask.ConversionError)
        self.assertEqual((error.line, error.column), (2, 8))
        self.assertTrue(error.message)

    def test_json_bag_agrees(self):
        docs = self.corpus("json", "*.json") + self.corpus("jsontestsuite", "*.json") + [b'{"a":[1,"<"]}', b"{"]
        for options in ({}, {"format": "named"}):
            got = db.from_sequence(docs, npartitions=4).map(velmora.dask.json_to_xml, **options).compute(
                scheduler=_client.get)
            expected = []
            for d in docs:
                try:
                    expected.append(velmora.json_to_xml(d, **options))
                except velmora.KeyNameError as error:
                    # A key the dialect refuses: an error value, not a failed bag.
                    expected.append(velmora.dask.ConversionError(str(error), 0, 0, 0))
            self.assertEqual(got, expected)

    def test_bag_options_and_strict_error_values(self):
        latin1 = b'<?xml version="1.0" encoding="ISO-8859-1"?>\n<a>\xe9</a>'
        docs = [b"<r><b>1</b></r>", latin1, b"<a>\n<b></a>"]
        bag = db.from_sequence(docs, npartitions=2)
        indented = bag.map(velmora.dask.xml_to_json, indent=2).compute(scheduler=_client.get)
        self.assertEqual(indented[0], velmora.xml_to_json(docs[0], indent=2))
        strict = bag.map(velmora.dask.xml_to_json, strict=True).compute(scheduler=_client.get)
        self.assertIsInstance(strict[1], velmora.dask.ConversionError)
        self.assertEqual((strict[1].line, strict[1].column), (2, 4))
        self.assertIn("cannot carry the input faithfully", strict[1].message)
        self.assertEqual(bag.map(velmora.dask.xml_to_json, encoding="declared").compute(scheduler=_client.get)[1],
                         '{"a":"\u00e9"}'.encode())
        cut = db.from_sequence([b'{"a": tru}', b"[1]"]).map(velmora.dask.json_to_xml, strict=True,
                                                                numbers="source").compute(scheduler=_client.get)
        self.assertIsInstance(cut[0], velmora.dask.ConversionError)
        self.assertEqual((cut[0].line, cut[0].column, cut[0].offset), (1, 10, 9))
        self.assertEqual(cut[1], velmora.json_to_xml(b"[1]", numbers="source"))

    def test_jsonx_bag_agrees_with_its_options_and_gives_the_error_value(self):
        written = [velmora.json_to_xml(d, format=f) for d in self.corpus("json", "*.json") + [b'{"a":[1," "]}']
                   for f in ("jsonx", "jelement")]
        refused = b"<json:array " + _NS + b">\n<json:number>1.</json:number></json:array>"
        docs = written + [_JSONX, _TWICE, refused]
        for options in ({}, {"names": "plain", "indent": 2}, {"strict": True}):
            with self.subTest(**options):
                got = db.from_sequence(docs, npartitions=4).map(velmora.dask.jsonx_to_json, **options).compute(
                    scheduler=_client.get)
                self.assertEqual(got[:-2], [_expected_value(velmora.jsonx_to_json, d, **options) for d in docs[:-2]])
                error = got[-1]
                self.assertIsInstance(error, velmora.dask.ConversionError)
                self.assertEqual((error.line, error.column), (2, 14))
                if options.get("strict"):
                    self.assertIsInstance(got[-2], velmora.dask.ConversionError)
                    self.assertIn("cannot carry the input faithfully", got[-2].message)
                else:
                    self.assertEqual(got[-2], velmora.jsonx_to_json(_TWICE, **options))

    @unittest.skipUnless(CORPUS and os.path.isdir(CORPUS), "no corpus at VELMORA_CORPUS")
    def test_corpus_is_there(self):
        self.assertTrue(self.corpus("xml", "*.xml"))


if __name__ == "__main__":
    unittest.main()
