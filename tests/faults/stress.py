#!/usr/bin/env python3
"""Interruptions at random times, from a seed.

Batch: FILES small files converted with -j 1 and -j 64, SIGTERM sent after
a random delay within the run's length, ROUNDS rounds of each (the directions alternate; every
other round starts with a third of the outputs already there, holding
older bytes).  After each round: exit status 143 or 0, no temporary
(".velmora-") left in any folder involved or in TMPDIR, and every output
absent, its old bytes, or complete (equal to a reference conversion); all
complete after exit 0.

Large: a BIG_MB MB JSON file (with --both-directions also an XML one)
converted over an existing output,
BIG_ROUNDS rounds, each interrupted by SIGTERM or SIGINT at a random time:
  - the command: as for a batch, with 128 + the signal;
  - the library's velmora_json2xml_file_ex with a cancel flag that the
    process's handlers set: VELMORA_CANCELLED (old bytes, nothing left) or
    done (the result, nothing left);
  - the export ConvertJson2XML in a process without handlers, which the
    signal kills: the output holds its old bytes or the result; its
    temporary may stay (nothing runs to remove it), but no other file;
  - Python's velmora.convert_json2xml: SIGTERM kills it as above; SIGINT
    only sets a flag that Python looks at after the call returned (or that
    the binding passes on as a cancel flag), so nothing may be left.
The input is intact after every run.

VELMORA_STRESS_SEED sets the seed (printed with every failure);
--rounds, --files, --big-mb and --big-rounds (or VELMORA_STRESS_ROUNDS,
..._FILES, ..._BIG_MB, ..._BIG_ROUNDS) the sizes.
"""
import argparse
import filecmp
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TEMP_MARK = ".velmora-"
OLD = b"<old>an output from before</old>\n"


class Failures:
    def __init__(self, seed):
        self.seed = seed
        self.lines = []

    def add(self, where, text):
        line = "%s: %s (seed %d)" % (where, text, self.seed)
        self.lines.append(line)
        print("FAIL: " + line, flush=True)


def temporaries(folders):
    found = []
    for folder in folders:
        for top, _, names in os.walk(folder):
            found += [os.path.join(top, n) for n in names if TEMP_MARK in n]
    return found


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            h.update(block)
    return h.hexdigest()


def signalled(code, sig):
    """Exit status 128 + sig, or death by sig: how a shell sees either."""
    return code in (128 + sig, -sig)


# ---- the batch -------------------------------------------------------------

def small_inputs(folder, count, rng):
    os.makedirs(folder)
    for i in range(count):
        members = ",".join('{"k":%d,"v":"%s"}' % (j, "x" * rng.randint(0, 40)) for j in range(rng.randint(0, 60)))
        with open(os.path.join(folder, "f%04d.json" % i), "w") as f:
            f.write('{"id":%d,"items":[%s],"name":"file %d"}' % (i, members, i))


def batch_round(args, work, failures, rng, direction, jobs, inputs, reference, duration, with_old, label):
    out = os.path.join(work, "out")
    tmp = os.path.join(work, "tmp")
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(out)
    os.makedirs(tmp)
    names = sorted(reference)
    old = set()
    if with_old:
        for name in names[::3]:
            with open(os.path.join(out, name), "wb") as f:
                f.write(OLD)
            old.add(name)
    delay = rng.uniform(0, duration * 0.9)
    env = dict(os.environ, TMPDIR=tmp)
    p = subprocess.Popen([args.command, direction, "-j", str(jobs), "-o", out, "-r", inputs],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    time.sleep(delay)
    p.send_signal(signal.SIGTERM)
    try:
        _, said = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        failures.add(label, "the command did not end after SIGTERM")
        return
    where = "%s, %.0f ms" % (label, delay * 1000)
    if p.returncode != 0 and not signalled(p.returncode, signal.SIGTERM):
        failures.add(where, "exit status %d: %s" % (p.returncode, said.decode(errors="replace")[-300:]))
    for left in temporaries([out, tmp, inputs]):
        failures.add(where, "left %s" % os.path.relpath(left, work))
    wrong = []
    for name in names:
        path = os.path.join(out, name)
        try:
            with open(path, "rb") as f:
                now = f.read()
        except FileNotFoundError:
            now = None
        if now == reference[name] or (now == OLD and name in old) or (now is None and name not in old):
            if p.returncode == 0 and now != reference[name]:
                wrong.append("%s is not converted after exit 0" % name)
            continue
        wrong.append("%s holds %s" % (name, "nothing" if now is None else "%d other bytes" % len(now)))
    for line in wrong[:5]:
        failures.add(where, line)
    if len(wrong) > 5:
        failures.add(where, "and %d outputs more" % (len(wrong) - 5))
    done = sum(1 for n in names if os.path.exists(os.path.join(out, n)) and n not in old)
    return p.returncode, done


def batch_stress(args, work, failures, rng):
    work = os.path.join(work, "batch")
    json_in = os.path.join(work, "json")
    small_inputs(json_in, args.files, rng)
    xml_ref = os.path.join(work, "ref-xml")
    json_ref = os.path.join(work, "ref-json")
    for direction, source, dest in (("json2xml", json_in, xml_ref), ("xml2json", xml_ref, json_ref)):
        subprocess.run([args.command, direction, "-r", "-o", dest, source], check=True, capture_output=True)
    references = {}
    for direction, folder in (("json2xml", xml_ref), ("xml2json", json_ref)):
        references[direction] = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                references[direction][name] = f.read()
    sources = {"json2xml": json_in, "xml2json": xml_ref}
    # How long an uninterrupted run takes, so that the delays fall inside it.
    durations = {}
    for direction in ("json2xml", "xml2json"):
        for jobs in (1, 64):
            scratch = os.path.join(work, "scratch")
            started = time.monotonic()
            subprocess.run([args.command, direction, "-j", str(jobs), "-r", "-o", scratch, sources[direction]],
                           check=True, capture_output=True)
            durations[direction, jobs] = time.monotonic() - started
            shutil.rmtree(scratch)
    finished = 0
    for round_number in range(args.rounds):
        direction = ("json2xml", "xml2json")[round_number % 2]
        for jobs in (1, 64):
            label = "batch round %d, %s -j %d" % (round_number + 1, direction, jobs)
            result = batch_round(args, work, failures, rng, direction, jobs, sources[direction],
                                 references[direction], durations[direction, jobs], round_number // 2 % 2 == 1, label)
            if result and result[0] == 0:
                finished += 1
    shutil.rmtree(work)
    print("stress: batch of %d files, %d rounds at -j 1 and -j 64 (%d ran to the end), %s" %
          (args.files, args.rounds, finished,
           ", ".join("%s -j %d %.2f s" % (d, j, t) for (d, j), t in sorted(durations.items()))))


# ---- one large file ----------------------------------------------------------

# A document of about `megabytes` MB in each direction's input form:
# its opening, one record (three numbers in it), the separator, its end.
BIG_SHAPES = {
    "json2xml": (b"[", b'{"id":%d,"name":"item number %d","tags":["a","b","c"],"price":%d.25,"ok":true,"note":null}',
                 b",", b"]\n"),
    "xml2json": (b"<items>", b'<item id="%d"><name>item number %d</name><tags>a</tags><tags>b</tags>'
                 b'<price>%d.25</price></item>', b"", b"</items>\n"),
}


def big_input(path, direction, megabytes):
    head, row, separator, tail = BIG_SHAPES[direction]
    with open(path, "wb") as f:
        f.write(head)
        written, i = 0, 0
        while written < megabytes * 1000 * 1000:
            chunk = separator.join(row % (j, j, j) for j in range(i, i + 10000))
            f.write((separator if i else b"") + chunk)
            written += len(chunk) + len(separator)
            i += 10000
        f.write(tail)


PYTHON_CALL = """
import sys, velmora
getattr(velmora, "convert_" + sys.argv[1])(sys.argv[2], sys.argv[3])
"""


def big_run(args, work, failures, rng, mode, direction, source, source_digest, reference, duration, label, stats):
    folder = os.path.join(work, "big-out")
    tmp = os.path.join(work, "big-tmp")
    for f in (folder, tmp):
        shutil.rmtree(f, ignore_errors=True)
        os.makedirs(f)
    output = os.path.join(folder, "out" + (".xml" if direction == "json2xml" else ".json"))
    with open(output, "wb") as f:
        f.write(OLD)
    sig = rng.choice([signal.SIGTERM, signal.SIGINT])
    env = dict(os.environ, TMPDIR=tmp)
    if mode == "command":
        argv = [args.command, direction, source, output]
    elif mode in ("cancel", "export"):
        argv = [args.host, mode, direction, source, output]
    else:
        argv = [args.python, "-c", PYTHON_CALL, direction, source, output]
        env.update(VELMORA_LIBRARY=args.library, PYTHONPATH=args.python_package, PYTHONDONTWRITEBYTECODE="1")
    # Python starts in a tenth of a second or so before it converts.
    delay = rng.uniform(0, duration + (0.15 if mode == "python" else 0))
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    time.sleep(delay)
    p.send_signal(sig)
    try:
        said_out, said = p.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        failures.add(label, "did not end after %s" % sig.name)
        return None
    where = "%s, %s after %.0f ms" % (label, sig.name, delay * 1000)
    code = p.returncode
    said_text = said.decode(errors="replace")[-300:]
    for bad in ("terminate called", "Sanitizer", "Segmentation"):
        if bad in said_text:
            failures.add(where, "says %r" % said_text)
    finished = None   # whether the conversion ran to its end, when known
    may_leave_one = False
    if mode == "command":
        if code != 0 and not signalled(code, sig):
            failures.add(where, "exit status %d: %s" % (code, said_text))
        finished = code == 0
    elif mode == "cancel":
        fields = dict(w.split("=", 1) for w in said_out.decode(errors="replace").split() if "=" in w)
        status = fields.get("status")
        # A signal before the handlers were in place kills the host before
        # it created anything.
        if not (code == 0 and status in ("0", "10")) and code != -sig:
            failures.add(where, "status %s, exit %d: %s" % (status, code, said_text))
        finished = status == "0"
        if fields.get("signal", "0") != "0":
            stats.setdefault("cancel", []).append("%s %s ms" % ("cancelled" if status == "10" else "done",
                                                                fields.get("late", "?")))
    elif mode == "export":
        if code not in (0, -sig):
            failures.add(where, "exit status %d: %s" % (code, said_text))
        finished = code == 0
        may_leave_one = code == -sig
    else:
        if sig == signal.SIGTERM:
            if code not in (0, -sig):
                failures.add(where, "exit status %d: %s" % (code, said_text))
            may_leave_one = code == -sig
        elif code not in (0, 1, -sig, 128 + sig):   # KeyboardInterrupt, or death before the handler
            failures.add(where, "exit status %d: %s" % (code, said_text))
        finished = True if code == 0 else None
    left = temporaries([folder, tmp]) + [os.path.join(os.path.dirname(source), n)
                                         for n in os.listdir(os.path.dirname(source)) if TEMP_MARK in n]
    if may_leave_one:
        strays = [t for t in left if os.path.dirname(t) != folder]
        if len(left) > 1 or strays:
            failures.add(where, "left %s" % ", ".join(os.path.relpath(t, work) for t in left))
    else:
        for t in left:
            failures.add(where, "left %s" % os.path.relpath(t, work))
    others = [n for n in os.listdir(folder) if n != os.path.basename(output) and TEMP_MARK not in n]
    if others:
        failures.add(where, "left %s" % others)
    size = os.path.getsize(output)
    with open(output, "rb") as f:
        head = f.read(len(OLD) + 1)
    is_old = head == OLD
    is_new = not is_old and size == os.path.getsize(reference) and filecmp.cmp(output, reference, shallow=False)
    if not is_old and not is_new:
        failures.add(where, "the output holds %d bytes that are neither its old ones nor the result" % size)
    if finished and not is_new:
        failures.add(where, "the conversion ended well but the output is not the result")
    if finished is False and mode == "cancel" and is_new:
        failures.add(where, "cancelled, yet the output was replaced")
    if digest(source) != source_digest:
        failures.add(where, "the input changed")
    return is_new


def big_stress(args, work, failures, rng):
    directions = ["json2xml", "xml2json"] if args.both_directions else ["json2xml"]
    modes = ["command", "cancel", "export", "python"]
    summary = []
    work = os.path.join(work, "big")
    os.makedirs(work)
    for direction in directions:
        source = os.path.join(work, "big" + (".json" if direction == "json2xml" else ".xml"))
        big_input(source, direction, args.big_mb)
        reference = os.path.join(work, "big-reference")
        started = time.monotonic()
        subprocess.run([args.command, direction, source, reference], check=True, capture_output=True)
        duration = time.monotonic() - started
        source_digest = digest(source)
        replaced = {m: 0 for m in modes}
        stats = {}
        for round_number in range(args.big_rounds):
            for mode in modes:
                label = "%d MB %s, round %d, %s" % (args.big_mb, direction, round_number + 1, mode)
                if big_run(args, work, failures, rng, mode, direction, source, source_digest, reference,
                           duration, label, stats):
                    replaced[mode] += 1
        summary.append("%s %.2f s uninterrupted; runs that ended replaced: %s; the cancel flag's calls "
                       "after their signal: %s" %
                       (direction, duration, ", ".join("%s %d of %d" % (m, n, args.big_rounds)
                                                      for m, n in replaced.items()),
                        ", ".join(stats.get("cancel", [])) or "none signalled"))
        os.unlink(source)
        os.unlink(reference)
    print("stress: %d MB, %d rounds: %s" % (args.big_mb, args.big_rounds, "; ".join(summary)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--command", required=True, help="the velmora command")
    parser.add_argument("--host", required=True, help="velmora-fault-host")
    parser.add_argument("--library", required=True, help="the shared library, for Python")
    parser.add_argument("--python-package", required=True, help="the folder holding the velmora package")
    parser.add_argument("--python", default=sys.executable)
    env = os.environ.get
    parser.add_argument("--seed", type=int, default=int(env("VELMORA_STRESS_SEED", "0")) or None)
    parser.add_argument("--rounds", type=int, default=int(env("VELMORA_STRESS_ROUNDS", "10")))
    parser.add_argument("--files", type=int, default=int(env("VELMORA_STRESS_FILES", "2000")))
    parser.add_argument("--big-mb", type=int, default=int(env("VELMORA_STRESS_BIG_MB", "100")))
    parser.add_argument("--big-rounds", type=int, default=int(env("VELMORA_STRESS_BIG_ROUNDS", "5")))
    parser.add_argument("--both-directions", action="store_true")
    parser.add_argument("--only", choices=["batch", "big"])
    args = parser.parse_args()
    seed = args.seed or random.SystemRandom().randrange(1, 1 << 31)
    rng = random.Random(seed)
    failures = Failures(seed)
    print("stress: seed %d (VELMORA_STRESS_SEED=%d repeats it)" % (seed, seed), flush=True)
    work = tempfile.mkdtemp(prefix="velmora-stress-")
    started = time.monotonic()
    try:
        if args.only != "big":
            batch_stress(args, work, failures, rng)
        if args.only != "batch":
            big_stress(args, work, failures, rng)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("stress: %d failures in %.1f s (seed %d)" % (len(failures.lines), time.monotonic() - started, seed))
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main())
