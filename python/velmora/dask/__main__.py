"""python3 -m velmora.dask json2xml|xml2json [-o DIR] [-r] [-n] [--format F] [--strict]
[--scheduler ADDRESS | --workers N] INPUT...

The batch form of `velmora` on a Dask cluster: the same outputs, the same
line per failed file (and per JSON file converted to the header alone) on
standard error and summary on standard output, the
same exit statuses (0 all converted, 1 any failed, 2 usage error).  Every
INPUT is converted (there is no two-operand single-file form).  Without
--scheduler a local cluster of N worker processes (default: one per core)
runs on 127.0.0.1 for the run's length.
"""

import argparse
import logging
import os
import signal
import sys
import time

_USAGE = ("python3 -m velmora.dask json2xml|xml2json [-o DIR] [-r] [-n] [--format F] [--strict] "
          "[--scheduler ADDRESS | --workers N] INPUT...")


class _Terminated(BaseException):
    pass


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m velmora.dask", usage=_USAGE,
                                     description="Converts many files on a Dask cluster as `velmora` does.")
    parser.add_argument("direction", choices=("json2xml", "xml2json"))
    parser.add_argument("inputs", nargs="+", metavar="INPUT")
    parser.add_argument("-o", "--output-dir", metavar="DIR", default=None,
                        help="write the results into DIR (created when missing) instead of beside each input")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="convert the files of each folder and its subfolders, which are repeated under DIR")
    parser.add_argument("-n", "--no-clobber", action="store_true",
                        help="leave an existing output as it is, without reading its input; counted as skipped")
    parser.add_argument("--format", default=None, help="the XML dialect of json2xml: jsonx (default), jelement, "
                        "jelement-value or named")
    parser.add_argument("--strict", action="store_true", help="json2xml: a file whose JSON root cannot be read fails "
                        "instead of converting to the XML header alone")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler of a running cluster, e.g. tcp://host:8786")
    where.add_argument("--workers", metavar="N", type=int, help="local worker processes (default: one per core)")
    return parser


def _arguments(argv):
    parser = _parser()
    args = parser.parse_intermixed_args(argv)
    if args.format is not None and args.direction == "xml2json":
        parser.error("option '--format' belongs to json2xml")
    if args.strict and args.direction == "xml2json":
        parser.error("option '--strict' belongs to json2xml")
    if args.format is not None and args.format not in ("jsonx", "jelement", "jelement-value", "named"):
        parser.error("unknown format '%s' (jsonx, jelement, jelement-value or named)" % args.format)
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


def _local_cluster(workers):
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        scheduler_port=0, dashboard_address=None, silence_logs=logging.ERROR)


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
    logging.getLogger("distributed").setLevel(logging.ERROR)

    cluster = None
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
                    cluster = _local_cluster(args.workers or os.cpu_count() or 1)
                    client = Client(cluster, set_as_default=False)
            except (OSError, TimeoutError) as error:
                _write(err, "velmora: cannot reach the scheduler %s: %s\n" % (args.scheduler or "", error))
                return 1
        drawer = _progress_drawer(err) if err.isatty() else None
        try:
            summary = api.convert_files(client, args.direction, args.inputs, args.output_dir or None, args.recursive,
                                        args.format or "jsonx", args.strict, no_clobber=args.no_clobber,
                                        progress=drawer,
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
        if cluster is not None:
            if client is not None:
                client.close()
            cluster.close()
        signal.signal(signal.SIGTERM, previous)


if __name__ == "__main__":
    sys.exit(main())
