#!/usr/bin/env python3
"""Whole-process steadiness of the command on the big inputs.

For big.json and big.xml: ROUNDS interleaved rounds (default 20) of the
velmora command and every anchor of the direction (the higher ones too),
file to file, one process at a time, the order turning each round.  Per
tool: median, fastest and slowest wall time, the slowest over the median,
and the median and highest system time.  Then the two goals of a steady
command, checked per input:

  slowest velmora run <= 1.3 x the median velmora run
  slowest velmora run faster than the median run of each anchor

Every process writes over the output of its tool's run before, as `make
compare` does (the command then flushes the file it replaces, which the
anchors do not); with --new-output each writes a name that does not exist.
With --before PATH another build of the command runs in the same rounds, as
velmora-before, so that a change's two sides meet the same load.  With
--gap S the tools sleep S seconds before each process (the slow mode
of a run depends on how long ago the previous big process gave back its
memory); without it they run back to back, as `make compare` does.

`make steadiness` runs it (STEADY_ROUNDS, STEADY_GAP, STEADY_FLAGS).  Exit status 0
whatever the figures; the verdict is printed.  Python 3 standard library.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the same process runner as the comparison)

ANCHORS = {
    "json": ("anchor-json2xml", "anchor-json2xml-simd"),
    "xml": ("anchor-xml2json", "anchor-xml2json-direct"),
}
COMMANDS = {"json": "json2xml", "xml": "xml2json"}


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(compare.ROOT, "build-bench"))
    p.add_argument("--inputs", default=None, help="folder with big.json and big.xml (default BUILD/bench/inputs)")
    p.add_argument("--anchors", default=os.environ.get("VELMORA_ANCHORS",
                                                       os.path.join(compare.ROOT, "..", "shared", "anchors")))
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--gap", type=float, default=0.0, help="seconds of sleep before each process")
    p.add_argument("--new-output", action="store_true", help="remove each output before the next run of its tool")
    p.add_argument("--velmora", default=None, help="the command to measure (default BUILD/velmora)")
    p.add_argument("--before", default=None,
                   help="another build of the command, run in the same rounds as velmora-before (a change's before "
                        "and after, under the same load); the verdict stays the measured command's")
    p.add_argument("--only", default=None, choices=("json", "xml"), help="one direction only")
    a = p.parse_args()
    a.inputs = a.inputs or os.path.join(a.build, "bench", "inputs")
    a.velmora = a.velmora or os.path.join(a.build, "velmora")
    if a.rounds < 1:
        p.error("--rounds must be at least 1")
    return a


def main():
    args = parse_args()
    measure_tool = os.path.join(args.build, "bench", "velmora-measure")
    if not os.access(measure_tool, os.X_OK) or not os.access(args.velmora, os.X_OK):
        sys.exit("steadiness: %s or %s missing (make bench-build)" % (measure_tool, args.velmora))
    scratch = tempfile.mkdtemp(prefix="steady-", dir=args.build)
    err_path = os.path.join(scratch, "stderr.txt")
    verdicts = []
    try:
        for direction, name in (("json", "big.json"), ("xml", "big.xml")):
            if args.only and direction != args.only:
                continue
            path = os.path.join(args.inputs, name)
            if not os.path.isfile(path):
                print("steadiness: %s not found (velmora-bench-inputs --set big): skipped" % path, file=sys.stderr)
                continue
            tools = [("velmora", [args.velmora, COMMANDS[direction]])]
            if args.before:
                tools.append(("velmora-before", [args.before, COMMANDS[direction]]))
            for anchor in ANCHORS[direction]:
                exe = os.path.join(args.anchors, anchor)
                if os.access(exe, os.X_OK):
                    tools.append((anchor, [exe]))
            runs = {key: [] for key, _ in tools}
            for rnd in range(args.rounds):
                k = rnd % len(tools)
                for key, argv in tools[k:] + tools[:k]:
                    if args.gap:
                        time.sleep(args.gap)
                    out = os.path.join(scratch, key + ".out")
                    if args.new_output and os.path.exists(out):
                        os.remove(out)
                    r = compare.run(argv + [path, out], err_path, measure_tool)
                    if not r.ok:
                        sys.exit("steadiness: %s on %s failed: %s" % (key, name, r.error))
                    runs[key].append(r)
                print("\r%s: round %d/%d " % (name, rnd + 1, args.rounds), end="", file=sys.stderr)
            print(file=sys.stderr)
            print("%s, %d rounds, gap %.1f s, %s outputs, load average %s" % (
                name, args.rounds, args.gap, "new" if args.new_output else "replaced", " ".join("%.1f" % v for v in os.getloadavg())))
            print("| tool | median s | fastest s | slowest s | slowest / median | sys median s | sys max s |")
            print("|---|---:|---:|---:|---:|---:|---:|")
            medians = {}
            for key, _ in tools:
                walls = [r.wall for r in runs[key]]
                sys_times = [r.sys for r in runs[key] if r.sys is not None]
                medians[key] = statistics.median(walls)
                print("| %s | %.3f | %.3f | %.3f | %.2f× | %s | %s |" % (
                    key, medians[key], min(walls), max(walls), max(walls) / medians[key],
                    "%.3f" % statistics.median(sys_times) if sys_times else "n/a",
                    "%.3f" % max(sys_times) if sys_times else "n/a"))
            slowest = max(r.wall for r in runs["velmora"])
            steady = slowest <= 1.3 * medians["velmora"]
            anchors = [key for key, _ in tools if key.startswith("anchor")]
            ahead = all(slowest < medians[key] for key in anchors)
            over = sum(1 for r in runs["velmora"] if r.wall > 1.3 * medians["velmora"])
            print("\nslowest velmora %.3f s: %s 1.3 × its median (%.3f s; %d of %d runs over it); "
                  "%s the median of every anchor (%s)\n" % (
                slowest, "within" if steady else "OVER", 1.3 * medians["velmora"], over, len(runs["velmora"]),
                "faster than" if ahead else "NOT faster than",
                ", ".join("%s %.3f s" % (key, medians[key]) for key in anchors)))
            verdicts.append((name, steady and ahead))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for name, ok in verdicts:
        print("%s: %s" % (name, "steady" if ok else "NOT steady"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
