#!/usr/bin/env python3
"""Velmora next to the timing anchors, as whole processes and in process.

On the big inputs and every corpus file this runs, one process at a time:

  whole process (file to file)   velmora CLI, the anchor of the direction, cp
                                 (each started by velmora-measure)
  in process (convert_seconds)   velmora-time, the anchor with --repeat,
                                 the anchor with --parse-only (the floor)

in interleaved rounds (every tool on every input, then again), and reports
medians: MB/s of input (MB = 10^6 bytes), the ratio to the anchor of the
same direction and mode, and peak RSS (ru_maxrss from wait4).  Beside each
median stand the slowest run (the slowest process of the rounds; in process
the process whose own median conversion was slowest) and the spread, the
slowest run's time over the median time: a slow mode that strikes some
runs only cannot hide behind the median.  Ratios from
one run are the figures that count: absolute speeds drift on a shared
machine, ratios much less.

The JSONx to JSON rows read the JSONx of big.json and of the corpus JSON
files, which the velmora command writes (default dialect and numbers)
into INPUTS/jsonx/ at the start of a run when missing or older than the
JSON or the command; nothing of it is kept in the tree.

Three counts set the effort, from the outside in:
  --runs N     whole comparisons, one after another (`ROUNDS=N make compare`);
               with N > 1 every figure is the median of the N runs' figures,
               with the lowest and highest of them beside it.  A ratio is
               taken within each run and then the median of the N ratios.
  --rounds R   interleaved rounds within one run; a run's figure is the
               median over its rounds.
  --repeat P   conversions per in-process process (P `convert_seconds`).

Writes the table (markdown) to --table and a bar chart to --svg; with
--runs N > 1 the table is the median one and each run's own table goes to
the same name with `-runs` before the extension.
Python 3 standard library only.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

DIRECTIONS = {
    # direction: (Velmora CLI command, anchor program, velmora-time command)
    "json": ("json2xml", "anchor-json2xml", "json2xml"),
    "xml": ("xml2json", "anchor-xml2json", "xml2json"),
    "jsonx": ("jsonx2json", "anchor-jsonx2json", "jsonx2json"),
}

ARROWS = {"json": "JSON → JSONx", "xml": "XML → JSON", "jsonx": "JSONx → JSON"}


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build-bench"), help="build folder with velmora and bench/velmora-time")
    p.add_argument("--inputs", default=None, help="folder of the generated big inputs (default BUILD/bench/inputs)")
    p.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    p.add_argument("--anchors", default=os.environ.get("VELMORA_ANCHORS", os.path.join(ROOT, "..", "shared", "anchors")),
                   help="folder of the anchor programs (env VELMORA_ANCHORS)")
    p.add_argument("--runs", type=int, default=1,
                   help="whole comparisons one after another; N > 1 reports the median of the N runs and their spread")
    p.add_argument("--rounds", type=int, default=5,
                   help="interleaved rounds within one run (at least 5 for figures that count)")
    p.add_argument("--repeat", type=int, default=5, help="conversions per in-process run")
    p.add_argument("--only", default=None, help="regular expression: run only the inputs whose label matches")
    p.add_argument("--table", default=None, help="markdown output (default BUILD/compare.md)")
    p.add_argument("--svg", default=os.path.join(ROOT, "docs", "performance.svg"))
    p.add_argument("--scratch", default=None, help="folder for the outputs (default a temporary one in BUILD)")
    a = p.parse_args()
    a.inputs = a.inputs or os.path.join(a.build, "bench", "inputs")
    a.table = a.table or os.path.join(a.build, "compare.md")
    if a.runs < 1 or a.rounds < 1 or a.repeat < 1:
        p.error("--runs, --rounds and --repeat must be at least 1")
    return a


# ---- running one process ----------------------------------------------------

class Run:
    __slots__ = ("ok", "wall", "rss_kib", "seconds", "error", "sys")

    def __init__(self, ok, wall, rss_kib, seconds, error="", sys=None):
        self.ok, self.wall, self.rss_kib, self.seconds, self.error = ok, wall, rss_kib, seconds, error
        self.sys = sys  # system time of the process, where velmora-measure reported it


CONVERT_SECONDS = re.compile(r"^convert_seconds=([0-9.eE+-]+)\s*$", re.M)


MEASURED = re.compile(r"wall_seconds=([0-9.]+) maxrss_kib=([0-9]+) exit=(-?[0-9]+)")
SYS_SECONDS = re.compile(r"sys_seconds=([0-9.]+)")


def run(argv, err_path, measure_tool):
    """Runs argv alone: wall time from spawn to reap, peak RSS from wait4.

    Through velmora-measure when it is built: a child forked by this
    interpreter would inherit the interpreter's RSS as its starting peak.
    """
    sys_seconds = None
    with open(err_path, "w+b") as err:
        if measure_tool:
            proc = subprocess.run([measure_tool] + argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
            report = proc.stdout.decode("ascii", "replace")
            m = MEASURED.search(report)
            if m:
                wall, rss_kib, code = float(m.group(1)), int(m.group(2)), int(m.group(3))
            else:
                wall, rss_kib, code = 0.0, 0, proc.returncode or 1
            m = SYS_SECONDS.search(report)
            sys_seconds = float(m.group(1)) if m else None
        else:
            start = time.perf_counter()
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            # wait4 rather than Popen.wait: it hands back the child's rusage.
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
            code = os.waitstatus_to_exitcode(status)
            proc.returncode = code
            rss_kib = usage.ru_maxrss
            sys_seconds = usage.ru_stime
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
    seconds = [float(x) for x in CONVERT_SECONDS.findall(text)]
    ok = code == 0
    return Run(ok, wall, rss_kib, seconds, "" if ok else text.strip()[-300:], sys_seconds)


# ---- what to run ------------------------------------------------------------

class Tool:
    def __init__(self, key, mode, argv_of):
        self.key, self.mode, self.argv_of = key, mode, argv_of  # mode: "process" or "inproc"


def tools_for(direction, args, scratch):
    cli_cmd, anchor_name, time_cmd = DIRECTIONS[direction]
    velmora = os.path.join(args.build, "velmora")
    velmora_time = os.path.join(args.build, "bench", "velmora-time")
    anchor = os.path.join(args.anchors, anchor_name)
    have_anchor = os.access(anchor, os.X_OK)
    cp = shutil.which("cp")

    def out(key):
        return os.path.join(scratch, key + "." + direction + ".out")

    r = str(args.repeat)
    tools = [
        Tool("velmora", "process", lambda i: [velmora, cli_cmd, i, out("velmora")]),
        Tool("velmora_inproc", "inproc", lambda i: [velmora_time, time_cmd, "--repeat", r, i]),
    ]
    if have_anchor:
        tools += [
            Tool("anchor", "process", lambda i: [anchor, i, out("anchor")]),
            Tool("anchor_inproc", "inproc", lambda i: [anchor, "--repeat", r, i, out("anchor_inproc")]),
            Tool("anchor_parse", "inproc", lambda i: [anchor, "--parse-only", "--repeat", r, i]),
        ]
    if cp:
        tools.append(Tool("cp", "process", lambda i: [cp, i, out("cp")]))
    return tools, have_anchor


def jsonx_of(args, json_path):
    """The JSONx velmora json2xml writes for JSON_PATH, made again when it is
    missing or older than the JSON or the command; None when it cannot be made."""
    folder = os.path.join(args.inputs, "jsonx")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, os.path.basename(json_path) + ".xml")
    velmora = os.path.join(args.build, "velmora")
    if os.path.isfile(path) and os.path.getmtime(path) >= max(os.path.getmtime(json_path), os.path.getmtime(velmora)):
        return path
    partial = path + ".tmp"
    proc = subprocess.run([velmora, "json2xml", "--force", json_path, partial], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        print("compare: json2xml of %s failed: %s" % (json_path, proc.stderr.decode("utf-8", "replace").strip()),
              file=sys.stderr)
        return None
    os.replace(partial, path)
    return path


def list_inputs(args):
    """(label, path, direction): the big inputs first, then the corpus, then
    the JSONx of the JSON inputs."""
    inputs = []
    for name, direction in (("big.json", "json"), ("big.xml", "xml")):
        path = os.path.join(args.inputs, name)
        if os.path.isfile(path):
            inputs.append((name, path, direction))
        else:
            print("compare: %s not found (run velmora-bench-inputs): skipped" % path, file=sys.stderr)
    for sub, direction in (("json", "json"), ("xml", "xml")):
        folder = os.path.join(args.corpus, sub)
        if not os.path.isdir(folder):
            print("compare: no corpus in %s: skipped" % folder, file=sys.stderr)
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith("." + sub):
                inputs.append((name, os.path.join(folder, name), direction))
    for label, path, direction in list(inputs):
        if direction != "json" or (args.only and not re.search(args.only, label + ".xml")):
            continue
        jsonx = jsonx_of(args, path)
        if jsonx:
            inputs.append((label + ".xml", jsonx, "jsonx"))
    if args.only:
        inputs = [i for i in inputs if re.search(args.only, i[0])]
    return inputs


# ---- measuring --------------------------------------------------------------

def measure(args, inputs, scratch, run_text=""):
    results = {}  # (label, tool key) -> list of Run
    plan = []
    for label, path, direction in inputs:
        tools, _ = tools_for(direction, args, scratch)
        plan.append((label, path, tools))
    err_path = os.path.join(scratch, "stderr.txt")
    measure_tool = os.path.join(args.build, "bench", "velmora-measure")
    if not os.access(measure_tool, os.X_OK):
        print("compare: %s not built: peak RSS figures include this interpreter's own" % measure_tool, file=sys.stderr)
        measure_tool = None
    total = args.rounds * sum(len(t) for _, _, t in plan)
    done = 0
    for rnd in range(args.rounds):
        for label, path, tools in plan:
            # The order turns each round, so that no tool always follows the
            # same neighbour (caches, frequency, page cache of the output).
            k = rnd % len(tools)
            for tool in tools[k:] + tools[:k]:
                r = run(tool.argv_of(path), err_path, measure_tool)
                results.setdefault((label, tool.key), []).append(r)
                done += 1
                if not r.ok:
                    print("compare: %s on %s failed: %s" % (tool.key, label, r.error), file=sys.stderr)
                print("\r%sround %d/%d  %d/%d processes " % (run_text, rnd + 1, args.rounds, done, total),
                      end="", file=sys.stderr)
    print(file=sys.stderr)
    return results


def summarise(args, inputs, results):
    rows = []
    for label, path, direction in inputs:
        size = os.path.getsize(path)
        row = {"label": label, "direction": direction, "bytes": size}
        for (lab, key), runs in results.items():
            if lab != label:
                continue
            good = [r for r in runs if r.ok]
            if len(good) < len(runs) or not good:
                row[key] = None
                continue
            if key in ("velmora", "anchor", "cp"):
                seconds = statistics.median(r.wall for r in good)
                slowest = max(r.wall for r in good)
            else:
                seconds = statistics.median(s for r in good for s in r.seconds) if any(r.seconds for r in good) else None
                # A process's own median: its first conversion is usually the
                # slowest of its repetitions, which is not a slow run.
                own = [statistics.median(r.seconds) for r in good if r.seconds]
                slowest = max(own) if own else None
            row[key] = None if not seconds else size / 1e6 / seconds
            # One run has no slowest beside its median.
            row[key + "_slowest"] = None if not seconds or not slowest or len(good) < 2 else size / 1e6 / slowest
            row[key + "_rss"] = max(r.rss_kib for r in good) * 1024 / 1e6
        rows.append(row)
    return rows


# Columns of a row: speeds (MB/s), peak RSS (MB), and the three ratios, each
# taken within one run.
RATE_KEYS = ("velmora", "anchor", "velmora_inproc", "anchor_inproc", "anchor_parse", "cp")
SLOWEST_KEYS = tuple(k + "_slowest" for k in RATE_KEYS)
RSS_KEYS = ("velmora_rss", "anchor_rss")
RATIO_KEYS = {"ratio_process": ("velmora", "anchor"),
              "ratio_inproc": ("velmora_inproc", "anchor_inproc"),
              "ratio_rss": ("velmora_rss", "anchor_rss")}


def with_ratios(row):
    for key, (a, b) in RATIO_KEYS.items():
        row[key] = ratio(row.get(a), row.get(b))
    return row


def combine_runs(runs_rows):
    """One row per input: for every column the median of the runs' figures
    and, under KEY + "_values", the figures of each run (None where a run had
    none)."""
    combined = []
    for i, first in enumerate(runs_rows[0]):
        row = {"label": first["label"], "direction": first["direction"], "bytes": first["bytes"]}
        for key in RATE_KEYS + RSS_KEYS + tuple(RATIO_KEYS):
            values = [rows[i].get(key) for rows in runs_rows]
            row[key + "_values"] = values
            present = [v for v in values if v is not None]
            row[key] = statistics.median(present) if present else None
        # The slowest run of all the runs' rounds, beside the median of runs.
        for key in SLOWEST_KEYS:
            present = [v for v in (rows[i].get(key) for rows in runs_rows) if v is not None]
            row[key] = min(present) if present else None
        combined.append(row)
    return combined


# ---- reporting --------------------------------------------------------------

def fmt_rate(v):
    if v is None:
        return "n/a"
    return "{:,.0f}".format(v) if v >= 100 else "{:.1f}".format(v)


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt_ratio(v):
    return "n/a" if v is None else "%.2f×" % v


def machine_text(args):
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    compiler, flags, build_type = "", "", ""
    try:
        with open(os.path.join(args.build, "CMakeCache.txt")) as f:
            cache = f.read()
        m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M)
        if m:
            out = subprocess.run([m.group(1), "--version"], capture_output=True, text=True).stdout
            compiler = out.splitlines()[0] if out else m.group(1)
        m = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M)
        build_type = m.group(1) if m else ""
        m = re.search(r"^CMAKE_CXX_FLAGS_RELEASE:\w+=(.*)$", cache, re.M)
        flags = m.group(1) if m and build_type == "Release" else ""
    except OSError:
        pass
    return "%s, %d logical CPUs, Linux %s; %s %s (%s)" % (
        cpu, os.cpu_count() or 0, platform.release(), compiler, flags, build_type or "default build type")


def spread(row, key):
    """The slowest run's time over the median time (rates are inverse times)."""
    median, slowest = row.get(key), row.get(key + "_slowest")
    return median / slowest if median and slowest else None


def with_slowest(row, key, text):
    """TEXT (the median cell) with the slowest run and the spread beside it:
    `312, slowest 201 (1.55×)`."""
    slowest = row.get(key + "_slowest")
    if slowest is None or row.get(key) is None:
        return text
    return "%s, slowest %s (%.2f×)" % (text, fmt_rate(slowest), spread(row, key))


def table_head():
    """The two header lines of both tables: the columns, text left, figures right."""
    head = ["direction", "input", "MB",
            "Velmora process", "anchor process", "ratio",
            "Velmora in process", "anchor in process", "ratio",
            "anchor parse only", "cp",
            "Velmora peak RSS", "anchor peak RSS", "RSS ratio"]
    return ["| " + " | ".join(head) + " |",
            "|" + "|".join(["---"] * 2 + ["---:"] * (len(head) - 2)) + "|"]


def table(rows, args, have_anchors):
    lines = []
    lines.append("Velmora next to the timing anchors: MB/s of input (MB = 10^6 bytes), medians of %d interleaved "
                 "rounds (in process: medians of %d × %d `convert_seconds`); ratio = Velmora / anchor of the same "
                 "direction and mode; peak RSS of the whole-process runs. Beside each median the slowest run of the rounds "
                 "(in process: the process with the slowest median conversion) and the spread, the slowest run's "
                 "time over the median time, in brackets." % (args.rounds, args.rounds, args.repeat))
    lines.append("")
    lines.append("Machine: " + machine_text(args) + ". Run " +
                 datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC") + ".")
    lines.append("")
    lines.extend(table_head())
    for r in rows:
        arrow = ARROWS[r["direction"]]
        g = r.get
        cells = [arrow, r["label"], "%.1f" % (r["bytes"] / 1e6),
                 with_slowest(r, "velmora", fmt_rate(g("velmora"))), with_slowest(r, "anchor", fmt_rate(g("anchor"))),
                 fmt_ratio(ratio(g("velmora"), g("anchor"))),
                 with_slowest(r, "velmora_inproc", fmt_rate(g("velmora_inproc"))),
                 with_slowest(r, "anchor_inproc", fmt_rate(g("anchor_inproc"))),
                 fmt_ratio(ratio(g("velmora_inproc"), g("anchor_inproc"))),
                 with_slowest(r, "anchor_parse", fmt_rate(g("anchor_parse"))), with_slowest(r, "cp", fmt_rate(g("cp"))),
                 "n/a" if g("velmora_rss") is None else "%.0f MB" % g("velmora_rss"),
                 "n/a" if g("anchor_rss") is None else "%.0f MB" % g("anchor_rss"),
                 fmt_ratio(ratio(g("velmora_rss"), g("anchor_rss")))]
        lines.append("| " + " | ".join(cells) + " |")
    if not have_anchors:
        lines.append("")
        lines.append("The anchors were not found in %s: their columns are empty." % args.anchors)
    return "\n".join(lines) + "\n"


def fmt_spread(row, key, fmt, bare=None):
    """The median, then the lowest and highest of the runs, the latter in
    BARE (the same figure without its unit): `1.72× (1.69–1.85)`."""
    present = [v for v in row[key + "_values"] if v is not None]
    if not present:
        return "n/a"
    text = fmt(row[key])
    missing = len(row[key + "_values"]) - len(present)
    if len(present) > 1:
        bare = bare or fmt
        text += " (%s–%s)" % (bare(min(present)), bare(max(present)))
    if missing:
        text += " [%d of %d runs]" % (len(present), len(row[key + "_values"]))
    return text


def fmt_mb(v):
    return "n/a" if v is None else "%.0f MB" % v


def fmt_bare_mb(v):
    return "%.0f" % v


def fmt_bare_ratio(v):
    return "%.2f" % v


def table_of_runs(rows, args, have_anchors):
    """The median table of --runs N runs, each cell with its spread."""
    lines = []
    lines.append("Velmora next to the timing anchors: MB/s of input (MB = 10^6 bytes), medians of %d whole "
                 "comparison runs, in brackets the lowest–highest of the %d runs. Each run: medians of %d "
                 "interleaved rounds (in process: medians of %d × %d `convert_seconds`); ratio = Velmora / anchor "
                 "of the same direction and mode, taken within each run, then the median of the %d ratios; peak RSS "
                 "of the whole-process runs (each run's highest). Beside each median the slowest run of all the runs' rounds "
                 "(in process: the process with the slowest median conversion) and the spread, the slowest run's "
                 "time over the median time, in brackets."
                 % (args.runs, args.runs, args.rounds, args.rounds, args.repeat, args.runs))
    lines.append("")
    lines.append("Machine: " + machine_text(args) + ". Runs ended " +
                 datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC") + ".")
    lines.append("")
    lines.extend(table_head())
    for r in rows:
        arrow = ARROWS[r["direction"]]
        cells = [arrow, r["label"], "%.1f" % (r["bytes"] / 1e6),
                 with_slowest(r, "velmora", fmt_spread(r, "velmora", fmt_rate)),
                 with_slowest(r, "anchor", fmt_spread(r, "anchor", fmt_rate)),
                 fmt_spread(r, "ratio_process", fmt_ratio, fmt_bare_ratio),
                 with_slowest(r, "velmora_inproc", fmt_spread(r, "velmora_inproc", fmt_rate)),
                 with_slowest(r, "anchor_inproc", fmt_spread(r, "anchor_inproc", fmt_rate)),
                 fmt_spread(r, "ratio_inproc", fmt_ratio, fmt_bare_ratio),
                 with_slowest(r, "anchor_parse", fmt_spread(r, "anchor_parse", fmt_rate)),
                 with_slowest(r, "cp", fmt_spread(r, "cp", fmt_rate)),
                 fmt_spread(r, "velmora_rss", fmt_mb, fmt_bare_mb), fmt_spread(r, "anchor_rss", fmt_mb, fmt_bare_mb),
                 fmt_spread(r, "ratio_rss", fmt_ratio, fmt_bare_ratio)]
        lines.append("| " + " | ".join(cells) + " |")
    if not have_anchors:
        lines.append("")
        lines.append("The anchors were not found in %s: their columns are empty." % args.anchors)
    return "\n".join(lines) + "\n"


def runs_path(table_path):
    stem, ext = os.path.splitext(table_path)
    return stem + "-runs" + (ext or ".md")


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def svg_chart(rows, args):
    """Horizontal grouped bars, one group per input, drawn by hand."""
    series = [("velmora", "Velmora, whole process", "#1f5fa8"),
              ("anchor", "anchor, whole process", "#9dbbe0"),
              ("velmora_inproc", "Velmora, in process", "#c0551a"),
              ("anchor_inproc", "anchor, in process", "#f0b48c")]
    bar, gap, group_gap = 14, 2, 18
    left, right, top = 190, 290, 80
    width = 1040
    plot = width - left - right
    peak = max([r.get(k) or 0 for r in rows for k, _, _ in series] + [1])
    # A round scale end, so the grid lines fall on readable values.
    step = 10 ** max(0, len(str(int(peak))) - 1)
    scale_end = step * (int(peak / step) + 1)
    group_h = len(series) * (bar + gap) - gap
    height = top + len(rows) * (group_h + group_gap) + 40
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="11">' % (width, height, width, height),
           '<rect width="100%" height="100%" fill="#ffffff"/>',
           '<text x="%d" y="20" font-size="15" font-weight="bold">Velmora and the timing anchors: MB/s of input '
           '(higher is better)</text>' % 10]
    lx = 10
    for _, name, colour in series:
        out.append('<rect x="%d" y="32" width="12" height="12" fill="%s"/>' % (lx, colour))
        out.append('<text x="%d" y="42">%s</text>' % (lx + 16, esc(name)))
        lx += 24 + 7 * len(name)
    out.append('<text x="10" y="62" fill="#555">black notch: the slowest run, spread = its time / the median '
               'time; bold on the right: ratio Velmora / anchor, whole process '
               '(upper) and in process (lower); %s</text>' % (
                   "%d rounds, medians" % args.rounds if args.runs == 1 else
                   "medians of %d runs of %d rounds each" % (args.runs, args.rounds)))
    ticks = 5
    for t in range(ticks + 1):
        v = scale_end * t / ticks
        x = left + plot * t / ticks
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#dddddd"/>' % (x, top - 6, x, height - 30))
        out.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#555">%s</text>' % (x, height - 16, "{:,.0f}".format(v)))
    y = top
    for r in rows:
        arrow = ARROWS[r["direction"]].replace(" ", "")
        out.append('<text x="%d" y="%d" text-anchor="end" font-weight="bold">%s</text>' % (left - 8, y + group_h / 2 - 2, esc(r["label"])))
        out.append('<text x="%d" y="%d" text-anchor="end" fill="#555">%s, %.1f MB</text>' % (left - 8, y + group_h / 2 + 11, arrow, r["bytes"] / 1e6))
        for i, (key, _, colour) in enumerate(series):
            v = r.get(key)
            by = y + i * (bar + gap)
            w = 0 if not v else plot * v / scale_end
            out.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>' % (left, by, w, bar, colour))
            label = fmt_rate(v)
            slowest = r.get(key + "_slowest")
            if v and slowest:
                # The slowest run: a dark notch inside the bar, its figure and
                # the spread beside the median's.
                sx = left + plot * slowest / scale_end
                out.append('<rect x="%.1f" y="%d" width="2" height="%d" fill="#111111"/>' % (sx - 1, by - 1, bar + 2))
                label += "  (slowest %s, %.2f×)" % (fmt_rate(slowest), spread(r, key))
            out.append('<text x="%.1f" y="%d" fill="#222">%s</text>' % (left + w + 4, by + bar - 3, esc(label)))
        # Rows of several runs carry the median of the runs' ratios.
        rp = r["ratio_process"] if "ratio_process" in r else ratio(r.get("velmora"), r.get("anchor"))
        ri = r["ratio_inproc"] if "ratio_inproc" in r else ratio(r.get("velmora_inproc"), r.get("anchor_inproc"))
        out.append('<text x="%d" y="%d" font-weight="bold">%s</text>' % (width - 60, y + bar + 2, fmt_ratio(rp)))
        out.append('<text x="%d" y="%d" font-weight="bold">%s</text>' % (width - 60, y + 3 * bar + 2 * gap, fmt_ratio(ri)))
        y += group_h + group_gap
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    args = parse_args()
    for exe in (os.path.join(args.build, "velmora"), os.path.join(args.build, "bench", "velmora-time")):
        if not os.access(exe, os.X_OK):
            sys.exit("compare: %s is missing: build with -DVELMORA_BUILD_BENCH=ON (make compare does)" % exe)
    inputs = list_inputs(args)
    if not inputs:
        print("compare: no inputs: nothing to compare", file=sys.stderr)
        return 0
    have_anchors = all(os.access(os.path.join(args.anchors, a), os.X_OK) for _, a, _ in DIRECTIONS.values())
    if not have_anchors:
        print("compare: anchors not found in %s: Velmora and the floors only" % args.anchors, file=sys.stderr)
    os.makedirs(args.build, exist_ok=True)
    runs_rows, run_tables = [], []
    for n in range(args.runs):
        scratch = args.scratch or tempfile.mkdtemp(prefix="compare-", dir=args.build)
        os.makedirs(scratch, exist_ok=True)
        try:
            results = measure(args, inputs, scratch, "" if args.runs == 1 else "run %d/%d  " % (n + 1, args.runs))
        finally:
            if not args.scratch:
                shutil.rmtree(scratch, ignore_errors=True)
        rows = summarise(args, inputs, results)
        runs_rows.append([with_ratios(r) for r in rows])
        if args.runs > 1:
            run_tables.append("### Run %d of %d\n\n" % (n + 1, args.runs) + table(rows, args, have_anchors))
    os.makedirs(os.path.dirname(os.path.abspath(args.table)), exist_ok=True)
    if args.runs == 1:
        text = table(rows, args, have_anchors)
    else:
        rows = combine_runs(runs_rows)
        text = table_of_runs(rows, args, have_anchors)
        with open(runs_path(args.table), "w") as f:
            f.write("\n".join(run_tables))
        print("\n".join(run_tables))
        print("### Medians of the %d runs\n" % args.runs)
    print(text)
    with open(args.table, "w") as f:
        f.write(text)
    if args.svg:
        os.makedirs(os.path.dirname(os.path.abspath(args.svg)), exist_ok=True)
        with open(args.svg, "w") as f:
            f.write(svg_chart(rows, args))
    if args.runs > 1:
        print("each run: %s" % runs_path(args.table), file=sys.stderr)
    print("table: %s\nchart: %s" % (args.table, args.svg), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
