"""`python -m velmora.dask` on its own local cluster, as a user runs it:
standard error holds the lines of the run and nothing of the cluster's
machinery, no dashboard is started, and a worker killed mid-run is one
line.  Environment as for test_dask.py."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import velmora
from distributed import Client

from test_dask import _dead, _wait_for_reader, tree  # noqa: E402  (the batch tests' helpers)

CLI = os.environ["VELMORA_CLI"]


def _batch(cwd, argv, **popen):
    return subprocess.Popen([sys.executable, "-m", "velmora.dask"] + argv, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **popen)


def _descendants(pid):
    """The processes below `pid`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def _waiting_for_a_writer(pids):
    """The process of `pids` with a thread blocked opening a FIFO that no
    one writes yet (before the open returns, no descriptor shows it)."""
    for pid in pids:
        try:
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                    if f.read().strip() == "wait_for_partner":
                        return pid
        except OSError:
            continue
    return None


def _write_tree(root, count):
    os.makedirs(os.path.join(root, "t", "sub"))
    for i in range(count):
        folder = os.path.join(root, "t", "sub" if i % 3 else "")
        with open(os.path.join(folder, "x%02d.xml" % i), "wb") as f:
            f.write(b'<r n="%d"><i>%s</i></r>' % (i, b"v" * (i * 37)))
        with open(os.path.join(folder, "j%02d.json" % i), "wb") as f:
            f.write(b'{"n":%d,"s":"%s"}' % (i, b"w" * (i * 41)))


class Quiet(unittest.TestCase):
    def test_ten_successful_batches_print_nothing_on_standard_error(self):
        # The port of the dashboard held meanwhile: a cluster that still
        # tried it would warn of it.
        held = socket.socket()
        held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            held.bind(("127.0.0.1", 8787))
            held.listen()
        except OSError:
            held.close()
            held = None  # someone else holds it: the test is the same
        self.addCleanup(lambda: held and held.close())
        with tempfile.TemporaryDirectory() as top:
            _write_tree(top, 24)
            for run in range(10):
                direction = ("xml2json", "json2xml")[run % 2]
                with self.subTest(run=run):
                    batch = _batch(top, [direction, "-r", "-o", "out%d" % run, "--workers", "2", "t"])
                    out, err = batch.communicate(timeout=120)
                    self.assertEqual((batch.returncode, err), (0, b""))
                    self.assertRegex(out, rb"\A24 converted, 0 failed, [0-9.]+ [kM]?B in [0-9.]+ s\n\Z")
            expected = subprocess.run([CLI, "xml2json", "-r", "-o", "cli", "t"], cwd=top, capture_output=True)
            self.assertEqual(expected.returncode, 0)
            self.assertEqual(tree(os.path.join(top, "out0")), tree(os.path.join(top, "cli")))

    def test_a_killed_worker_is_one_line_and_its_files_convert(self):
        with tempfile.TemporaryDirectory() as top:
            _write_tree(top, 12)
            # Named as an operand: a folder's FIFO is passed over.
            slow = os.path.join(top, "slow.xml")
            os.mkfifo(slow)
            batch = _batch(top, ["xml2json", "-r", "-o", "out", "--workers", "2", "t", "slow.xml"])
            self.addCleanup(lambda: batch.poll() is None and batch.kill())
            # The worker reading the FIFO waits there for a writer.
            deadline, holder = time.monotonic() + 60, None
            while holder is None and time.monotonic() < deadline and batch.poll() is None:
                holder = _waiting_for_a_writer(_descendants(batch.pid))
                time.sleep(0.02)
            if holder is None:
                batch.kill()
                self.fail("no worker opened %s: %r" % (slow, batch.communicate()))
            os.kill(holder, signal.SIGKILL)
            self.assertTrue(_dead(holder, 30))
            writer = _wait_for_reader(slow, 60)  # the task, run again on the other worker
            os.write(writer, b"<slow>1</slow>")
            os.close(writer)
            out, err = batch.communicate(timeout=120)
            self.assertEqual(batch.returncode, 0, err)
            self.assertRegex(out, rb"\A13 converted, 0 failed, ")
            lines = err.decode().splitlines()
            self.assertEqual(len(lines), 1, err)
            self.assertRegex(lines[0], r"\Avelmora: the worker tcp://127\.0\.0\.1:\d+ was lost; its tasks run again "
                                       r"on the others\Z")
            with open(os.path.join(top, "out", "slow.json"), "rb") as f:
                self.assertEqual(f.read(), b'{"slow":"1"}\r\n')


    def test_a_lost_scheduler_is_one_line_and_fails_the_files_it_held(self):
        with tempfile.TemporaryDirectory() as top:
            _write_tree(top, 3)
            slow = os.path.join(top, "slow.xml")
            os.mkfifo(slow)
            address_file = os.path.join(top, "scheduler.json")
            quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host",
                                          "127.0.0.1", "--port", "0", "--no-dashboard", "--scheduler-file",
                                          address_file], **quiet)
            self.addCleanup(_stop, scheduler)
            deadline = time.monotonic() + 60
            while not os.path.exists(address_file) and time.monotonic() < deadline:
                time.sleep(0.05)
            worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                                       address_file, "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard",
                                       "--no-nanny", "--death-timeout", "5"], **quiet)
            self.addCleanup(_stop, worker)
            with Client(scheduler_file=address_file, timeout="60s", set_as_default=False) as client:
                client.wait_for_workers(1, timeout=60)
                address = client.scheduler.address
            batch = _batch(top, ["xml2json", "-o", "out", "--scheduler", address, "slow.xml", "t/x01.xml"])
            self.addCleanup(lambda: batch.poll() is None and batch.kill())
            deadline = time.monotonic() + 60
            while not _waiting_for_a_writer([worker.pid]) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertTrue(_waiting_for_a_writer([worker.pid]), "the worker never opened slow.xml")
            scheduler.kill()
            scheduler.wait()
            out, err = batch.communicate(timeout=120)
            worker.kill()  # still waiting in the FIFO's open, where a signal to stop is not heard
            worker.wait()
            self.assertEqual(batch.returncode, 1, err)
            self.assertRegex(out, rb"\A0 converted, 2 failed, ")
            lost = "the scheduler %s was lost" % address
            self.maxDiff = None
            self.assertEqual(err.decode().splitlines(), ["velmora: " + lost, "velmora: slow.xml: not converted: " + lost,
                                                         "velmora: t/x01.xml: not converted: " + lost])


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Dashboard(unittest.TestCase):
    def test_the_local_cluster_listens_on_no_dashboard_port(self):
        # The scheduler's HTTP server, which it always starts, on a port of
        # the system's choosing.
        from velmora.dask.__main__ import _local_cluster

        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        cluster = _local_cluster(1, folder.name)
        try:
            ports = {address[1] for address in _listening(os.getpid())}
            self.assertTrue(ports, "the scheduler listens somewhere")
            self.assertNotIn(8787, ports)
        finally:
            cluster.close()


def _listening(pid):
    """(host, port) of the TCP sockets process `pid` listens on, from /proc."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        found = re.match(r"socket:\[(\d+)\]", link)
        if found:
            inodes.add(found.group(1))
    listening = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                host, port = fields[1].split(":")
                listening.append((host, int(port, 16)))
    return listening


if __name__ == "__main__":
    unittest.main()
