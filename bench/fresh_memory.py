#!/usr/bin/env python3
"""The slow whole-process runs, one thing varied at a time.

Runs, N times each (default 6), with no pause and with GAP seconds (default
3) of sleep before every process:

  velmora xml2json big.xml into the same file (replaced), into a new file
  each time, and to standard output (/dev/null); the same, replaced, with
  transparent huge pages refused for the process (prctl PR_SET_THP_DISABLE,
  which the command inherits; no system setting changes);
  velmora-fresh-pages 256 MiB with small pages, with huge-page advice, and
  with huge-page advice and a second thread populating the back half.

and prints per case the median and range of wall, user and system time and
the median minor faults (all from wait4, through velmora-measure).  The
machine-wide /proc/vmstat counters are left out: on a shared machine they
count every other process too.  Python 3 standard library only.
"""

import argparse
import ctypes
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIELDS = re.compile(r"(\w+)=([-0-9.]+)")


def no_thp():
    # PR_SET_THP_DISABLE (41): this process and what it executes get no
    # transparent huge pages; kept across exec.
    ctypes.CDLL(None, use_errno=True).prctl(41, 1, 0, 0, 0)


def measure(tool, argv, pre_exec=None):
    out = subprocess.run([tool] + argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         preexec_fn=pre_exec).stdout
    f = dict(FIELDS.findall(out))
    if f.get("exit") != "0":
        sys.exit("fresh_memory: %s failed: %s" % (argv, out.strip()))
    return float(f["wall_seconds"]), float(f["user_seconds"]), float(f["sys_seconds"]), int(f["minflt"])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    p.add_argument("--input", default=None, help="the XML input (default BUILD/bench/inputs/big.xml)")
    p.add_argument("--runs", type=int, default=6)
    p.add_argument("--gap", type=float, default=3.0)
    a = p.parse_args()
    tool = os.path.join(a.build, "bench", "velmora-measure")
    velmora = os.path.join(a.build, "velmora")
    pages = os.path.join(a.build, "bench", "velmora-fresh-pages")
    xml = a.input or os.path.join(a.build, "bench", "inputs", "big.xml")
    for exe in (tool, velmora, pages, xml):
        if not os.path.exists(exe):
            sys.exit("fresh_memory: %s missing (make bench-build, velmora-bench-inputs --set big)" % exe)
    scratch = tempfile.mkdtemp(prefix="fresh-", dir=a.build)
    same, new = os.path.join(scratch, "same.json"), os.path.join(scratch, "new.json")

    def remove_new():
        if os.path.exists(new):
            os.remove(new)

    cases = [
        ("xml2json, output replaced", [velmora, "xml2json", xml, same], None, None),
        ("xml2json, output new", [velmora, "xml2json", xml, new], remove_new, None),
        ("xml2json, standard output", [velmora, "xml2json", xml, "-"], None, None),
        ("xml2json, replaced, no huge pages", [velmora, "xml2json", xml, same], None, no_thp),
        ("fresh pages 256 MiB, small", [pages, "256", "0"], None, None),
        ("fresh pages 256 MiB, huge advice", [pages, "256", "1"], None, None),
        ("fresh pages 256 MiB, huge + helper", [pages, "256", "2"], None, None),
    ]
    print("load average %s, %d runs a case" % (" ".join("%.1f" % v for v in os.getloadavg()), a.runs))
    print("| case | gap s | wall median s (range) | user s | sys median s (range) | minor faults |")
    print("|---|---:|---:|---:|---:|---:|")
    try:
        for label, argv, before, pre_exec in cases:
            for gap in (0.0, a.gap):
                rs = []
                for _ in range(a.runs):
                    if before:
                        before()
                    if gap:
                        time.sleep(gap)
                    rs.append(measure(tool, argv, pre_exec))
                w, u, s, f = ([r[i] for r in rs] for i in range(4))
                print("| %s | %.0f | %.3f (%.3f–%.3f) | %.3f | %.3f (%.3f–%.3f) | %d |" % (
                    label, gap, statistics.median(w), min(w), max(w), statistics.median(u),
                    statistics.median(s), min(s), max(s), statistics.median(f)), flush=True)
    finally:
        for path in (same, new):
            if os.path.exists(path):
                os.remove(path)
        os.rmdir(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
