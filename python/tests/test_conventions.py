"""What a Python user expects of the package: its version, its names, its
messages, its type hints and `python -m velmora`."""

import inspect
import os
import re
import subprocess
import sys
import tempfile
import types
import typing
import unittest

import velmora

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COMMAND = os.environ.get("VELMORA_COMMAND", "")


def cmake_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\(Velmora VERSION (\d+\.\d+\.\d+)", f.read(), re.M).group(1)


class Names(unittest.TestCase):
    def test_version_is_the_librarys(self):
        self.assertEqual(velmora.__version__, velmora.version())
        self.assertEqual(velmora.__version__, cmake_version())

    def test_only_its_own_names_are_public(self):
        public = {name for name in dir(velmora) if not name.startswith("_")}
        # velmora.dask is there once some code has imported it.
        self.assertEqual(public - {"dask"}, set(velmora.__all__) - {"__version__"})
        for name in ("ctypes", "os", "re", "sys", "warnings", "typing", "errno"):
            self.assertNotIn(name, dir(velmora))
        modules = [name for name in public if isinstance(getattr(velmora, name), types.ModuleType)]
        self.assertLessEqual(set(modules), {"dask"})
        for name in velmora.__all__:
            self.assertTrue(hasattr(velmora, name), name)


class Messages(unittest.TestCase):
    def test_a_file_failure_gives_the_systems_reason(self):
        with tempfile.TemporaryDirectory() as top:
            before = os.getcwd()
            os.chdir(top)
            try:
                with self.assertRaises(velmora.VelmoraError) as caught:
                    velmora.convert_json2xml("nope.json", "nope.xml")
            finally:
                os.chdir(before)
        self.assertEqual(str(caught.exception), "nope.json: cannot open the input: No such file or directory")

    def test_a_refused_key_is_shown_as_text(self):
        # (the key as JSON writes it, the key as the message shows it)
        cases = [
            ('"1st"', '"1st"'),
            ('"1\\u0000x\\n"', '"1\\u0000x\\n"'),
            ('"2\\"q\\\\"', '"2\\"q\\\\"'),
            ('"3é中"', '"3é中"'),
            ('"' + "4" * 300 + '"', '"' + "4" * 255 + '..."'),
        ]
        for written, shown in cases:
            with self.subTest(key=written[:12]):
                with self.assertRaises(velmora.KeyNameError) as caught:
                    velmora.json_to_xml('{"a":{%s:1}}' % written, format="named")
                self.assertEqual(str(caught.exception), "a key cannot be written in this dialect: " + shown)
        # Bytes that are not UTF-8 are shown as their escapes.
        with self.assertRaises(velmora.KeyNameError) as caught:
            velmora.json_to_xml(b'{"5\xff":1}', format="named")
        self.assertTrue(str(caught.exception).endswith(': "5\\xff"'), str(caught.exception))
        self.assertEqual(caught.exception.key, b"5\xff")


class TypeHints(unittest.TestCase):
    def test_every_public_function_is_annotated(self):
        package = os.path.dirname(velmora.__file__)
        self.assertTrue(os.path.isfile(os.path.join(package, "py.typed")))
        functions = [getattr(velmora, name) for name in velmora.__all__ if inspect.isfunction(getattr(velmora, name))]
        self.assertGreaterEqual(len(functions), 5)
        for function in functions:
            with self.subTest(function.__name__):
                hints = typing.get_type_hints(function)
                self.assertIn("return", hints)
                parameters = inspect.signature(function).parameters
                self.assertEqual(set(parameters) - set(hints), set())


@unittest.skipUnless(COMMAND, "VELMORA_COMMAND names no command")
class RunAsModule(unittest.TestCase):
    """python -m velmora ARGS is the command run with ARGS."""

    def test_same_streams_files_and_status_as_the_command(self):
        runs = [
            (["--version"], 0),
            (["json2xml", "in.json", "out.xml"], 0),
            (["xml2json", "bad.xml", "out.json"], 1),
            (["xml2json", "missing.xml", "out.json"], 1),
            (["yaml2json", "x"], 2),
        ]
        for argv, status in runs:
            with self.subTest(argv=argv), tempfile.TemporaryDirectory() as top:
                results = []
                for how in ([COMMAND], [sys.executable, "-m", "velmora"]):
                    folder = os.path.join(top, str(len(results)))
                    os.mkdir(folder)
                    for name, data in (("in.json", b'{"a":[1,"x"]}'), ("bad.xml", b"<a>\n<b></a>")):
                        with open(os.path.join(folder, name), "wb") as f:
                            f.write(data)
                    done = subprocess.run(how + argv, cwd=folder, capture_output=True, timeout=60,
                                          env=dict(os.environ, VELMORA_COMMAND=COMMAND))
                    made = {}
                    for name in sorted(os.listdir(folder)):
                        with open(os.path.join(folder, name), "rb") as f:
                            made[name] = f.read()
                    results.append((done.returncode, done.stdout, done.stderr, made))
                self.assertEqual(results[1], results[0])
                self.assertEqual(results[0][0], status)

    def test_standard_input_reaches_the_command(self):
        done = subprocess.run([sys.executable, "-m", "velmora", "xml2json", "-", "-"], input=b"<a>x</a>",
                              capture_output=True, timeout=60, env=dict(os.environ, VELMORA_COMMAND=COMMAND))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b'{"a":"x"}\r\n', b""))

    def test_a_package_without_the_command_says_so(self):
        done = subprocess.run([sys.executable, "-m", "velmora", "--version"], capture_output=True, timeout=60,
                              env=dict(os.environ, VELMORA_COMMAND=os.path.join(ROOT, "no", "such", "velmora")))
        self.assertEqual(done.returncode, 127)
        self.assertIn(b"the velmora command is not in this installation", done.stderr)


if __name__ == "__main__":
    unittest.main()
