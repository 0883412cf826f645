"""The wheel: the velmora package with the shared library and the
`velmora` command inside it.

The version is the library's, read from `project(... VERSION x.y.z)` in
the top CMakeLists.txt, so that the two cannot drift apart.  The library
is the file VELMORA_WHEEL_LIBRARY names (make wheel passes the one it
built), else build/libvelmora.so.1 of the source tree; the command
likewise VELMORA_WHEEL_COMMAND, else build/velmora (`python -m velmora`
runs it).  The wheel is
tagged for this platform: it carries native code, though no Python ABI
(the binding uses ctypes).
"""

import os
import re
import shutil

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("VELMORA_SOURCE_DIR") or os.path.dirname(HERE)
LIBRARY = os.environ.get("VELMORA_WHEEL_LIBRARY") or os.path.join(SOURCE, "build", "libvelmora.so.1")
COMMAND = os.environ.get("VELMORA_WHEEL_COMMAND") or os.path.join(SOURCE, "build", "velmora")


def library_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r"^\s*project\s*\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+)", cmake.read(), re.I | re.M)
    if not found:
        raise SystemExit("no project(... VERSION x.y.z) in %s/CMakeLists.txt" % SOURCE)
    return found.group(1)


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        for built in (LIBRARY, COMMAND):
            if not os.path.isfile(built):
                raise SystemExit("%s is not built (make wheel builds it)" % built)
        package = os.path.join(self.build_lib, "velmora")
        # The file itself under its SONAME, the name the binding looks for.
        shutil.copyfile(os.path.realpath(LIBRARY), os.path.join(package, "libvelmora.so.1"))
        os.makedirs(os.path.join(package, "bin"), exist_ok=True)
        command = os.path.join(package, "bin", "velmora")
        shutil.copyfile(os.path.realpath(COMMAND), command)
        os.chmod(command, 0o755)


class NativeDistribution(Distribution):
    """Native code inside: installed into platlib, the wheel not pure."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


setup(
    version=library_version(),
    packages=["velmora", "velmora.dask"],
    package_data={"velmora": ["py.typed"]},
    distclass=NativeDistribution,
    cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
    zip_safe=False,
)
