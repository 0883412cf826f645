"""Velmora on a Dask cluster.

    from distributed import Client
    import velmora.dask

    summary = velmora.dask.convert_files(Client("tcp://10.0.0.1:8786"), "xml2json", ["/data/feeds"],
                                         out_dir="/data/json", recursive=True)
    print(summary.line())                     # "1200 converted, 3 failed, 412 MB in 1.9 s"
    velmora.dask.convert_files(client, "json2xml", ["/data/in"], no_clobber=True)  # existing outputs skipped
    velmora.dask.convert_files(client, "jsonx2json", ["/data/xml"], out_dir="/data/back", recursive=True)

    bag.map(velmora.dask.xml_to_json)          # bytes, or a ConversionError for a malformed document

convert_files follows the batch rules of `velmora json2xml|xml2json|jsonx2json
-o DIR -r` and reports failures and header-only JSON results in the command's
words.  Files are sent to the workers in groups of about the same size,
and each worker process loads the library once (on importing velmora).
Every output is written by the library's file functions (the rules of
the `velmora` command: an existing output keeps its bytes until the new
ones are whole), their temporary files named after the run, so that a
task Dask runs again after losing its worker writes each output once
more, whole, and the client removes what a lost worker left half-written.

The workers open the paths the client plans, made absolute from the
client's working folder: on several machines, the files must be at the
same paths on each.
"""

import math
import os
import time
import uuid
from typing import NamedTuple

import velmora

from . import _batch

__all__ = ["BatchError", "ConversionError", "Summary", "convert_files", "json_to_xml", "jsonx_to_json", "xml_to_json"]


class ConversionError(NamedTuple):
    """What a malformed document gives instead of its conversion: the
    library's message, the 1-based line and column (in bytes) and the
    byte offset; 0 where the failure has no position."""

    message: str
    line: int
    column: int
    offset: int


def _error_value(error):
    if isinstance(error, velmora.XmlSyntaxError):
        return ConversionError(error.message, error.line, error.column, error.offset)
    if isinstance(error, velmora.NoRootError):
        return ConversionError(str(error), error.line, error.column, error.offset)
    if isinstance(error, velmora.UnfaithfulError) and error.warnings:
        first = error.warnings[0]
        return ConversionError(str(error), first.line, first.column, first.offset)
    return ConversionError(str(error), 0, 0, 0)


def xml_to_json(document, strict=False, encoding="as-is", indent=None):
    """velmora.xml_to_json for dask.bag: JSON bytes, or a ConversionError
    for malformed XML (and with strict=True for XML that is not
    well-formed or that the JSON cannot carry faithfully), so one bad
    document does not fail the computation.  Warnings are not printed on
    the workers: strict=True makes them error values."""
    try:
        return velmora._in_memory(velmora._lib.velmora_xml_to_json_ex, document,
                                  velmora._xml_options(strict, encoding, indent))[0]
    except velmora.VelmoraError as error:
        return _error_value(error)


def jsonx_to_json(document, format=None, names="json", strict=False, encoding="as-is", indent=None):
    """velmora.jsonx_to_json for dask.bag: JSON bytes, or a ConversionError
    for a document the reading refuses (and with strict=True for one that
    is not well-formed XML or gives a warning), so one bad document does
    not fail the computation.  Warnings are not printed on the workers."""
    try:
        return velmora._in_memory(velmora._lib.velmora_jsonx_to_json, document,
                                  velmora._jsonx_options(format, names, strict, encoding, indent))[0]
    except velmora.VelmoraError as error:
        return _error_value(error)


def json_to_xml(document, format="jsonx", strict=False, numbers="fixed16"):
    """velmora.json_to_xml for dask.bag: XML bytes, or a ConversionError
    when the library fails (`bag.map(json_to_xml, format="named")`); with
    strict=True also for a root that cannot be read and for what the XML
    cannot carry faithfully (warnings are not printed on the workers)."""
    try:
        return velmora._in_memory(velmora._lib.velmora_json_to_xml_ex, document,
                                  velmora._json_options(format, strict, numbers))[0]
    except velmora.VelmoraError as error:
        return _error_value(error)


class BatchError(Exception):
    """The batch could not start: the output folder cannot be made.  The
    text is the command's line for it."""


class Summary:
    """What a batch did.  `failures` lists (input, line) in the order of
    the inputs, each line in the command's words; `warnings` likewise for
    the warnings of converted files: one line per JSON file converted to
    the header alone and one per kind of warning and file, so that
    len(summary.warnings) counts them; `messages` holds both kinds of line
    in the order the command prints them after its run (files in order).
    `bytes` is the planned size of every input, converted or failed but
    not skipped, as the command counts it.
    `skipped` counts the existing outputs no_clobber left alone, `replaced`
    the converted files whose output existed before and `warned` the
    converted files with any warning (all three also in line())."""

    def __init__(self, converted, failures, bytes, seconds, notes, warnings=(), messages=None, skipped=0, replaced=0,
                 warned=0):
        self.converted, self.failures, self.bytes, self.seconds, self.notes = converted, failures, bytes, seconds, notes
        self.warnings = list(warnings)
        self.messages = [line for _, line in failures] if messages is None else messages
        self.skipped, self.replaced, self.warned = skipped, replaced, warned

    @property
    def failed(self):
        return len(self.failures)

    def line(self):
        return _batch.summary_line(self.converted, self.failed, self.bytes, self.seconds, self.skipped, self.replaced,
                                   self.warned)

    def __repr__(self):
        return "<velmora.dask.Summary %s>" % self.line()


# A group closes at whichever comes first; the floors keep the cost of a
# task (a few milliseconds on the scheduler) small next to its work.
_GROUP_FILES_FLOOR = 16
_GROUP_BYTES_FLOOR = 4 << 20
_GROUPS_PER_SLOT = 4


def _groups(items, slots, task_files=None, task_bytes=None):
    """Consecutive (index, job) items cut into tasks of about the same
    size, about four per worker thread, so that the work balances without
    one task per file."""
    total = sum(job.bytes for _, job in items)
    wanted = max(1, slots * _GROUPS_PER_SLOT)
    files = task_files or max(_GROUP_FILES_FLOOR, math.ceil(len(items) / wanted))
    size = task_bytes or max(_GROUP_BYTES_FLOOR, math.ceil(total / wanted))
    groups, current, current_bytes = [], [], 0
    for item in items:
        current.append(item)
        current_bytes += item[1].bytes
        if len(current) >= files or current_bytes >= size:
            groups.append(current)
            current, current_bytes = [], 0
    if current:
        groups.append(current)
    return groups


def _convert_group(how, run, items):
    """One task, on a worker: [(index, Outcome)]."""
    return [(index, _batch.convert_job(how, job, run)) for index, job in items]


def _remove_leftovers(plan, run):
    """Removes the temporary files of `run` that a lost worker left behind:
    beside the outputs, and in the temporary folder where the library puts
    a result it copies over an output whose own folder takes no new file
    (that of this machine: another machine's workers use their own)."""
    folders = {_batch._split(job.target)[0] or "./" for job in plan.jobs if job.output and not job.refusal}
    folders.add(os.path.join(os.environ.get("TMPDIR") or "/tmp", ""))
    for folder in folders:
        try:
            with os.scandir(folder) as entries:
                names = [entry.name for entry in entries if _batch.is_temporary_of(entry.name, run)]
        except OSError:
            continue
        for name in names:
            _batch._remove(folder + name)


class _ClusterWatch:
    """What happens to the cluster while a batch runs, told to `notes` one
    line each: a worker that leaves (its tasks run again elsewhere; one
    lost for good fails its files), and the scheduler lost.  The
    scheduler's events reach the client through the "all" topic; a
    handler the caller had for it is put back afterwards."""

    _TOPIC = "all"

    def __init__(self, client, notes):
        self.client, self.notes = client, notes
        self.lost_scheduler = ""
        self.running = True
        handlers = getattr(client, "_event_handlers", {})
        self.previous = handlers.get(self._TOPIC)
        client.subscribe_topic(self._TOPIC, self._event)

    def _tell(self, line):
        if self.notes:
            self.notes(line)

    def _event(self, event):
        message = event[1] if isinstance(event, tuple) and len(event) == 2 else None
        if self.running and isinstance(message, dict) and message.get("action") == "remove-worker":
            self._tell("velmora: the worker %s was lost; its tasks run again on the others" % message.get("worker"))
        if self.previous is not None:
            return self.previous(event)
        return None

    def scheduler_lost(self):
        """The reason for a file whose task the lost scheduler took along,
        the line about the scheduler told once."""
        if not self.lost_scheduler:
            address = getattr(getattr(self.client, "scheduler", None), "address", "") or ""
            self.lost_scheduler = "the scheduler %s was lost" % address if address else "the scheduler was lost"
            self._tell("velmora: " + self.lost_scheduler)
        return self.lost_scheduler

    def stop(self):
        self.running = False
        try:
            if self.previous is not None:
                self.client.subscribe_topic(self._TOPIC, self.previous)
            elif self.client.status == "running":
                self.client.unsubscribe_topic(self._TOPIC)
        except Exception:  # a client that lost its scheduler has nothing to unsubscribe from
            pass


def convert_files(client, direction, inputs, out_dir=None, recursive=False, format=None, strict=False, *,
                  no_clobber=False, numbers="fixed16", encoding="as-is", indent=None, lf=False, names="json",
                  progress=None, notes=None, task_files=None, task_bytes=None):
    """Converts files on the cluster of `client` as `velmora DIRECTION [-o
    OUT_DIR] [-r] [--format FORMAT] [--numbers MODE] [--encoding MODE]
    [--indent N] [--names MODE] [--lf] [--strict] [--no-clobber] INPUT...`
    does, and returns a Summary.

    `direction` is "json2xml", "xml2json" or "jsonx2json"; `inputs` a path
    or a list of paths, files or (with `recursive`) folders.  A JSON text
    whose root cannot be read converts to the XML header alone with a
    warning, as does what an output cannot carry faithfully (one line per
    kind and file); with `strict` both fail, leaving no output.  `format`
    belongs to json2xml (the dialect written, None for jsonx) and
    jsonx2json (the dialect read, None for the one each document shows),
    `numbers` to json2xml, `encoding` and `indent` to xml2json and
    jsonx2json, `names` to jsonx2json, as in velmora.convert_json2xml,
    convert_xml2json and convert_jsonx2json.  With `no_clobber` an
    existing output is left as it is, its input not read, and counted as
    skipped.  `progress(done, total, bytes_done, bytes_total)` is called as
    tasks finish; `notes(line)` for each warning that is no file's (an
    empty folder, a worker lost while it converted).  `task_files` and
    `task_bytes` override the size of a task.  BatchError when OUT_DIR
    cannot be made."""
    start = time.monotonic()
    if direction not in _batch.EXTENSIONS:
        raise ValueError("direction is json2xml, xml2json or jsonx2json, not %r" % (direction,))
    # Unknown names and values are refused before anything is planned.
    velmora._json_options("jsonx" if format is None else format, strict, numbers)
    velmora._jsonx_options(format, names, strict, encoding, indent)
    # format="jsonx", the old default, is taken with xml2json as before.
    for given, owners, what in ((format not in (None, "jsonx"), ("json2xml", "jsonx2json"), "format"),
                                (numbers != "fixed16", ("json2xml",), "numbers"),
                                (encoding != "as-is", ("xml2json", "jsonx2json"), "encoding"),
                                (indent is not None, ("xml2json", "jsonx2json"), "indent"),
                                (names != "json", ("jsonx2json",), "names")):
        if given and direction not in owners:
            raise ValueError("%s belongs to %s" % (what, " and ".join(owners)))
    how = _batch.Conversion(direction, format, bool(strict), bool(no_clobber), numbers, encoding, indent, bool(lf),
                            names)
    inputs = [os.fspath(inputs)] if isinstance(inputs, (str, bytes, os.PathLike)) else [os.fspath(p) for p in inputs]
    inputs = [os.fsdecode(p) for p in inputs]
    out_dir = os.fsdecode(os.fspath(out_dir)) if out_dir else ""
    cwd = os.getcwd()
    if out_dir:
        reason = _batch.create_directories(_batch.absolute(out_dir, cwd))
        if reason:
            raise BatchError("velmora: " + _batch.shown_path(out_dir) + ": cannot create the folder: " + reason)
    plan = _batch.plan_batch(direction, inputs, out_dir, recursive, cwd)
    for note in plan.notes:
        if notes:
            notes(note)

    run = "d" + uuid.uuid4().hex[:12]
    outcomes = [_batch.Outcome("failed", (), job.refusal) for job in plan.jobs]
    items = [(i, job) for i, job in enumerate(plan.jobs) if not job.refusal]
    bytes_total = sum(job.bytes for job in plan.jobs)
    done = len(plan.jobs) - len(items)
    bytes_done = sum(job.bytes for job in plan.jobs if job.refusal)
    slots = max(1, sum(client.nthreads().values())) if items else 1
    groups = _groups(items, slots, task_files, task_bytes)
    futures = {}
    watch = _ClusterWatch(client, notes) if groups else None
    try:
        if groups:
            from distributed import as_completed

            for number, group in enumerate(groups):
                future = client.submit(_convert_group, how, run, group,
                                       key="velmora-%s-%d" % (run, number), pure=False)
                futures[future] = group
            if progress:
                progress(done, len(plan.jobs), bytes_done, bytes_total)
            for future in as_completed(list(futures), loop=client.loop):
                group = futures[future]
                reason = ""
                if future.cancelled():
                    # Only the client cancels, and only when it lost the scheduler.
                    reason = "not converted: %s" % watch.scheduler_lost()
                else:
                    try:
                        for index, outcome in future.result():
                            outcomes[index] = outcome
                    except Exception as error:  # the task itself failed: its files did not convert
                        reason = "the worker failed: %s" % (str(error) or type(error).__name__)
                if reason:
                    for index, job in group:
                        outcomes[index] = _batch.Outcome(
                            "failed", (), "velmora: %s: %s" % (_batch.shown_path(job.input), reason))
                done += len(group)
                bytes_done += sum(job.bytes for _, job in group)
                if progress:
                    progress(done, len(plan.jobs), bytes_done, bytes_total)
    finally:
        if watch:
            watch.stop()
        for future in futures:
            if not future.done():
                future.cancel()
        _remove_leftovers(plan, run)
    failures = [(job.input, outcome.failure) for job, outcome in zip(plan.jobs, outcomes) if outcome.failure]
    warnings = [(job.input, line) for job, outcome in zip(plan.jobs, outcomes) for line in outcome.warnings]
    messages = [line for outcome in outcomes for line in outcome.warnings + ((outcome.failure,) if outcome.failure
                                                                             else ())]
    kinds = [outcome.kind for outcome in outcomes]
    skipped, replaced = kinds.count("skipped"), kinds.count("replaced")
    warned = sum(1 for outcome in outcomes if outcome.warnings)
    skipped_bytes = sum(job.bytes for job, kind in zip(plan.jobs, kinds) if kind == "skipped")
    return Summary(len(plan.jobs) - len(failures) - skipped, failures, bytes_total - skipped_bytes,
                   time.monotonic() - start, plan.notes, warnings, messages, skipped, replaced, warned)
