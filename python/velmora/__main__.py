"""python -m velmora ARGS: the `velmora` command that comes with the
package, run with the same arguments, standard streams and exit status.

The command is the file bin/velmora (bin/velmora.exe on Windows) inside
the package, as the wheel installs it, or the one VELMORA_COMMAND names.
"""

import os
import subprocess
import sys


def command_path() -> str:
    explicit = os.environ.get("VELMORA_COMMAND")
    if explicit:
        return explicit
    name = "velmora.exe" if sys.platform == "win32" else "velmora"
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", name)


def main() -> int:
    path = command_path()
    if not os.path.isfile(path):
        sys.stderr.write("python -m velmora: the velmora command is not in this installation (%s); "
                         "the wheel carries it\n" % path)
        return 127
    arguments = [path] + sys.argv[1:]
    sys.stdout.flush()
    sys.stderr.flush()
    if sys.platform == "win32":
        return subprocess.call(arguments)
    # The command takes this process's place: its signals, its exit status
    # and its streams, a terminal on standard input included, are the
    # caller's without a Python process in between.
    os.execv(path, arguments)
    return 127  # not reached


if __name__ == "__main__":
    sys.exit(main())
