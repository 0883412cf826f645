#!/usr/bin/env python3
"""Linearity summary of a velmora-bench run (its --benchmark_out JSON).

For each direction and stage: milliseconds per MB of input (MB = 10^6
bytes) on the big input, its 1 MiB piece, the shaped inputs and the corpus,
and each one's ratio to the big input.  The checks printed at the end:

  big input   time per MB at most 1.2x that of its 1 MiB piece
  shaped      time per MB at most 3x that of the big input

Usage: linearity.py BENCH.json   (markdown on standard output)
"""

import json
import sys

BIG_LIMIT = 1.2
SHAPED_LIMIT = 3.0


def load(path):
    with open(path) as f:
        data = json.load(f)
    # (direction, stage, input) -> ms per MB; the median when repeated.
    found, medians = {}, {}
    outputs = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred") or "bytes_per_second" not in b:
            continue
        name = b.get("run_name", b["name"])
        # Settings the harness appends to a name ("/real_time",
        # "/min_warmup_time:0.200") are not part of the input's label.
        name = "/".join(part for part in name.split("/")
                        if part != "real_time" and not part.startswith(("min_warmup_time:", "min_time:")))
        direction, stage, label = name.split("/", 2)
        ms = 1e9 / b["bytes_per_second"] if b["bytes_per_second"] else None
        key = (direction, stage, label)
        if b.get("out_bytes") and b.get("real_time"):
            outputs[key] = (b["out_bytes"], b["real_time"], b.get("time_unit", "ms"))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = ms
        else:
            found.setdefault(key, ms)
    found.update(medians)
    return found, outputs


def per_output_mb(outputs, key):
    """ms per MB of output: the fairer figure where the output outgrows the
    input by the format itself (JSONx indents by depth)."""
    if key not in outputs:
        return ""
    size, t, unit = outputs[key]
    ms = t * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}.get(unit, 1.0)
    return "; %.2f ms per MB of output (%.1f MB out)" % (ms / (size / 1e6), size / 1e6)


def order(labels, big):
    def rank(label):
        if label == big:
            return (0, label)
        if label.startswith("piece-"):
            return (1, label)
        if label.startswith("shaped-"):
            return (2, label)
        return (3, label)
    return sorted(labels, key=rank)


def fmt(ms, base):
    if ms is None:
        return "n/a"
    text = "%.2f" % ms if ms < 100 else "%.0f" % ms
    if base:
        text += " (%.2f×)" % (ms / base)
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found, outputs = load(sys.argv[1])
    checks = []
    for direction, big in (("json2xml", "big.json"), ("xml2json", "big.xml")):
        stages = []
        for (d, s, _) in found:
            if d == direction and s not in stages:
                stages.append(s)
        if not stages:
            continue
        labels = order({l for (d, _, l) in found if d == direction}, big)
        print("### %s: ms per MB of input (ratio to %s)\n" % (direction, big))
        print("| input | " + " | ".join(stages) + " |")
        print("|---|" + "---:|" * len(stages))
        for label in labels:
            cells = [fmt(found.get((direction, s, label)), found.get((direction, s, big)) if label != big else None)
                     for s in stages]
            print("| %s | %s |" % (label, " | ".join(cells)))
        print()
        whole = {l: found.get((direction, "whole_memory", l)) for l in labels}
        base = whole.get(big)
        if not base:
            continue
        checks.append("%s whole_memory: %s %.2f ms/MB%s" % (direction, big, base,
                                                             per_output_mb(outputs, (direction, "whole_memory", big))))
        for label in labels:
            ms = whole.get(label)
            if ms is None or label == big:
                continue
            if label.startswith("piece-"):
                r = base / ms
                checks.append("%s whole_memory: %s %.2f ms/MB vs %s %.2f ms/MB = %.2f× (limit %.1f×) %s"
                              % (direction, big, base, label, ms, r, BIG_LIMIT, "ok" if r <= BIG_LIMIT else "OVER"))
            elif label.startswith("shaped-"):
                r = ms / base
                checks.append("%s whole_memory: %s %.2f ms/MB = %.2f× %s (limit %.1f×) %s%s"
                              % (direction, label, ms, r, big, SHAPED_LIMIT, "ok" if r <= SHAPED_LIMIT else "OVER",
                                 per_output_mb(outputs, (direction, "whole_memory", label))))
    if checks:
        print("### Linearity checks (whole conversion in memory)\n")
        for c in checks:
            print("- " + c)
    return 0


if __name__ == "__main__":
    sys.exit(main())
