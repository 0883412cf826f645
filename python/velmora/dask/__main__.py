"""python3 -m velmora.dask json2xml|xml2json|jsonx2json [-o DIR] [-r] [-n] [--format F] [--numbers M]
[--encoding M] [--indent N] [--names M] [--lf] [--strict] [--scheduler ADDRESS | --workers N] INPUT...

The batch form of `velmora` on a Dask cluster: the same outputs, the same
line per failed file (and per warning of a converted file) on standard
error and summary on standard output, the same exit statuses (0 all
converted, 1 any failed, 2 usage error).  Every INPUT is converted (there
is no two-operand single-file form).  Without --scheduler a local cluster
of N worker processes (default: one per core) runs on 127.0.0.1 for the
run's length, without a dashboard; the cluster's own log stays quiet, and
what matters of it (a worker lost, the scheduler lost) is one line each on
standard error.
"""

import argparse
import logging
import os
import shutil
import signal
import sys
import tempfile
import time

_USAGE = ("python3 -m velmora.dask json2xml|xml2json|jsonx2json [-o DIR] [-r] [-n] [--format F] [--numbers M] "
          "[--encoding M] [--indent N] [--names M] [--lf] [--strict] [--scheduler ADDRESS | --workers N] INPUT...")


class _Terminated(BaseException):
    pass


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m velmora.dask", usage=_USAGE,
                                     description="Converts many files on a Dask cluster as `velmora` does.")
    parser.add_argument("direction", choices=("json2xml", "xml2json", "jsonx2json"))
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    parser.add_argument("-o", "--output-dir", metavar="DIR", default=None,
                        help="write the results into DIR (created when missing) instead of beside each input")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="convert the files of each folder and its subfolders, which are repeated under DIR")
    parser.add_argument("-n", "--no-clobber", action="store_true",
                        help="leave an existing output as it is, without reading its input; counted as skipped")
    parser.add_argument("--format", default=None, help="the XML dialect json2xml writes (jsonx, the default, "
                        "jelement, jelement-value or named) or jsonx2json reads (default: the one each document shows)")
    parser.add_argument("--numbers", default=None, help="json2xml: how numbers are written: fixed16 (default), "
                        "shortest or source")
    parser.add_argument("--encoding", default=None, help="xml2json, jsonx2json: as-is (default) or declared "
                        "(ISO-8859-1, US-ASCII and windows-1252 transcoded, other declared encodings refused)")
    parser.add_argument("--indent", default=None, help="xml2json, jsonx2json: 1 to 8 spaces, or tab, per level")
    parser.add_argument("--names", default=None, help="jsonx2json: how keys are read, json (default: JSON-escaped, "
                        "as Velmora writes them) or plain (as other producers write them)")
    parser.add_argument("--lf", action="store_true", help="LF line ends instead of CR LF")
    parser.add_argument("--strict", action="store_true", help="any warning fails the file, leaving no output; json2xml: "
                        "so does a JSON root that cannot be read; xml2json, jsonx2json: XML that is not well-formed "
                        "XML 1.0; jsonx2json: a member without a name")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler of a running cluster, e.g. tcp://host:8786")
    where.add_argument("--workers", metavar="N", type=int, help="local worker processes (default: one per core)")
    return parser


def _arguments(argv):
    parser = _parser()
    args = parser.parse_intermixed_args(argv)
    for name, given, owners in (("--format", args.format, ("json2xml", "jsonx2json")),
                                ("--numbers", args.numbers, ("json2xml",)),
                                ("--indent", args.indent, ("xml2json", "jsonx2json")),
                                ("--encoding", args.encoding, ("xml2json", "jsonx2json")),
                                ("--names", args.names, ("jsonx2json",))):
        if given is not None and args.direction not in owners:
            parser.error("option '%s' belongs to %s" % (name, " and ".join(owners)))
    if args.format is not None and args.format not in ("jsonx", "jelement", "jelement-value", "named"):
        parser.error("unknown format '%s' (jsonx, jelement, jelement-value or named)" % args.format)
    if args.numbers is not None and args.numbers not in ("fixed16", "shortest", "source"):
        parser.error("unknown number mode '%s' (fixed16, shortest or source)" % args.numbers)
    if args.names is not None and args.names not in ("json", "plain"):
        parser.error("unknown names mode '%s' (json or plain)" % args.names)
    if args.encoding is not None and args.encoding not in ("as-is", "declared"):
        parser.error("unknown encoding mode '%s' (as-is or declared)" % args.encoding)
    if args.indent is not None:
        if args.indent != "tab" and not (len(args.indent) == 1 and "1" <= args.indent <= "8"):
            parser.error("option '--indent' needs 1 to 8 (spaces) or tab, not '%s'" % args.indent)
        args.indent = args.indent if args.indent == "tab" else int(args.indent)
    if args.workers is not None and not 1 <= args.workers <= 1024:
        parser.error("option '--workers' needs a number of processes from 1 to 1024")
    if "-" in args.inputs:
        parser.error("'-' stands for no stream here: every INPUT is a file or folder")
    if args.output_dir == "":
        parser.error("option '-o' needs a folder")
    return args


def _write(stream, text):
    stream.write(text.encode("utf-8", "surrogateescape"))
    stream.flush()


def _local_cluster(workers, folder):
    """A cluster for this run alone: no dashboard (the scheduler's HTTP
    server, which it always starts, on a port the system picks instead of
    8787), the workers' files in `folder` (a fresh one: no stale folders
    of an earlier run's lost workers to purge and tell of), and the
    cluster's own output silenced in every process (the worker processes
    take their log level from the environment and lose their standard
    error, see _quiet_worker), since what a batch needs of it is told by
    velmora.dask itself."""
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        scheduler_port=0, dashboard_address="127.0.0.1:0", scheduler_kwargs={"dashboard": False},
                        silence_logs=logging.CRITICAL, local_directory=folder,
                        preload=["velmora.dask._quiet_worker"])


def _quiet_logs():
    """This process's own loggers of the cluster's machinery, which write
    to standard error (a heartbeat that fails as the cluster closes,
    reconnection attempts, tasks of a closing loop); what matters is told
    by the run's own lines."""
    import distributed  # noqa: F401  (its loggers, with the levels of its configuration, made first)

    roots = ("distributed", "tornado", "asyncio", "bokeh")
    names = [name for name in logging.root.manager.loggerDict if name.split(".")[0] in roots]
    for name in set(roots) | set(names):
        logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def _close_client(client):
    """Closes the run's client; one that lost its scheduler stops trying
    to reach it again instead of trying on until its timeout."""
    if client.status != "running":
        return  # the lost scheduler cannot be told goodbye; the client's thread ends with the process
    try:
        client.close(timeout=10)
    except Exception:  # lost on the way out
        pass


def _progress_drawer(err):
    from . import _batch

    start, last = time.monotonic(), [-1.0]

    def draw(done, total, bytes_done, bytes_total, final=False):
        now = time.monotonic() - start
        if not final and done < total and now - last[0] < 0.1:
            return
        last[0] = now
        _write(err, "\r%-79s" % _batch.progress_line(done, total, bytes_done, bytes_total, now))

    return draw


def main(argv=None, client=None, out=None, err=None):
    """Runs the command; returns its exit status.  `client` runs it on a
    cluster already there; `out` and `err` are binary streams."""
    import velmora.dask as api

    out = out or sys.stdout.buffer
    err = err or sys.stderr.buffer
    argv = sys.argv[1:] if argv is None else argv
    try:
        args = _arguments(argv)
    except SystemExit as stop:
        return 2 if stop.code else 0
    _quiet_logs()

    cluster = folder = None
    own_client = client is None
    previous = signal.getsignal(signal.SIGTERM)
    if previous is signal.SIG_DFL:
        def on_term(number, frame):
            raise _Terminated()
        signal.signal(signal.SIGTERM, on_term)
    try:
        if client is None:
            from distributed import Client

            try:
                if args.scheduler:
                    client = Client(args.scheduler, timeout="20s", set_as_default=False)
                else:
                    folder = tempfile.mkdtemp(prefix="velmora-dask-")
                    cluster = _local_cluster(args.workers or os.cpu_count() or 1, folder)
                    client = Client(cluster, set_as_default=False)
            except (OSError, TimeoutError) as error:
                _write(err, "velmora: cannot reach the scheduler %s: %s\n" % (args.scheduler or "", error))
                return 1
        drawer = _progress_drawer(err) if err.isatty() else None
        try:
            summary = api.convert_files(client, args.direction, args.inputs, args.output_dir or None, args.recursive,
                                        args.format, args.strict, no_clobber=args.no_clobber,
                                        numbers=args.numbers or "fixed16", encoding=args.encoding or "as-is",
                                        indent=args.indent, lf=args.lf, names=args.names or "json", progress=drawer,
                                        notes=lambda line: _write(err, line + "\n"))
        except api.BatchError as error:
            _write(err, "%s\n" % error)
            return 1
        if drawer and summary.converted + summary.failed:
            _write(err, "\r%79s\r" % "")
        for line in summary.messages:
            _write(err, line + "\n")
        try:
            _write(out, summary.line() + "\n")
        except OSError as error:
            _write(err, "velmora: standard output: cannot write the output: %s\n" % os.strerror(error.errno or 5))
            return 1
        return 1 if summary.failed else 0
    except KeyboardInterrupt:
        return 130
    except _Terminated:
        return 143
    finally:
        if own_client and client is not None:
            _close_client(client)
        if cluster is not None:
            cluster.close()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
        signal.signal(signal.SIGTERM, previous)


if __name__ == "__main__":
    sys.exit(main())
