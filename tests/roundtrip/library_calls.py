"""The conversions the round trip drives: the library's in-memory and file
functions through ctypes (with the binding's structures), and the command."""

import ctypes
import os
import subprocess
import sys

OK = 0
SYNTAX = 4
KEY = 8
NO_ROOT = 9
UNFAITHFUL = 12

# The warnings that mark text the XML cannot carry: a document that gave
# one of them is outside the round trip.
XML_CHARACTER = 0
NOT_UTF8 = 1
SURROGATE = 2
UNCARRIED = (XML_CHARACTER, NOT_UTF8, SURROGATE)

DIALECTS = {"jsonx": 1, "jelement": 2, "jelement-value": 3, "named": 4}
NUMBER_MODES = {"fixed16": 0, "shortest": 1, "source": 2}


class Library:
    """libvelmora loaded from `path`, with the binding's structures (the
    Python package at `python_dir`)."""

    def __init__(self, path, python_dir):
        sys.path.insert(0, python_dir)
        os.environ["VELMORA_LIBRARY"] = path  # the package loads it on import
        from velmora import _library

        self._s = _library
        self._lib = _library._declare(ctypes.CDLL(path))
        out_p = ctypes.POINTER(ctypes.c_void_p)
        size_p = ctypes.POINTER(ctypes.c_size_t)
        options_p = ctypes.POINTER(_library.Options)
        report_p = ctypes.POINTER(_library.Report)
        self._lib.velmora_jsonx_to_json.argtypes = [ctypes.c_char_p, ctypes.c_size_t, options_p, out_p, size_p,
                                                    report_p]
        self._lib.velmora_jsonx2json_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, options_p, report_p]
        for name in ("velmora_jsonx_to_json", "velmora_jsonx2json_file"):
            getattr(self._lib, name).restype = ctypes.c_int

    def _options(self, dialect=0, numbers=0, strict=False, indent=0, lf=False):
        options = self._s.Options()
        options.size = ctypes.sizeof(options)
        options.format = dialect
        options.numbers = numbers
        options.flags = (self._s.STRICT if strict else 0) | (self._s.LF if lf else 0)
        options.indent = indent
        return options

    def _report(self):
        report = self._s.Report()
        report.size = ctypes.sizeof(report)
        return report

    @staticmethod
    def warned(report):
        """The kinds the report counts, by number."""
        return {kind: report.warnings[kind].count for kind in range(len(report.warnings))
                if report.warnings[kind].count}

    def _memory(self, function, text, options):
        out, size, report = ctypes.c_void_p(), ctypes.c_size_t(), self._report()
        status = function(text, len(text), ctypes.byref(options), ctypes.byref(out), ctypes.byref(size),
                          ctypes.byref(report))
        result = ctypes.string_at(out.value, size.value) if out.value else None
        self._lib.velmora_free(out)
        return status, result, report

    def json_to_xml(self, text, dialect, numbers):
        """(status, XML or None, warnings by kind)."""
        status, xml, report = self._memory(self._lib.velmora_json_to_xml_ex, text, self._options(dialect, numbers))
        return status, xml, self.warned(report)

    def jsonx_to_json(self, xml, dialect=0, strict=False, indent=0):
        """(status, JSON or None, warnings by kind, the refusal's message)."""
        status, json, report = self._memory(self._lib.velmora_jsonx_to_json, xml,
                                            self._options(dialect, strict=strict, indent=indent))
        return status, json, self.warned(report), report.xml_error.message.decode("utf-8", "replace")

    def files(self, source, xml, back, dialect, numbers, lf):
        """json2xml then jsonx2json through the file functions (`lf`: both
        with LF line ends): the two statuses."""
        report = self._report()
        there = self._lib.velmora_json2xml_file_ex(os.fsencode(source), os.fsencode(xml),
                                                   ctypes.byref(self._options(dialect, numbers, lf=lf)),
                                                   ctypes.byref(report))
        back_status = self._lib.velmora_jsonx2json_file(os.fsencode(xml), os.fsencode(back),
                                                        ctypes.byref(self._options(lf=lf)),
                                                        ctypes.byref(self._report()))
        return there, back_status


def command_round_trip(command, source, xml, back, dialect, numbers, lf):
    """`velmora json2xml` then `velmora jsonx2json` (`lf`: both with --lf):
    the two exit statuses and what they printed."""
    line_ends = ["--lf"] if lf else []
    there = subprocess.run([command, "json2xml", *line_ends, "--format", dialect, "--numbers", numbers, source, xml],
                           capture_output=True)
    back_run = subprocess.run([command, "jsonx2json", *line_ends, xml, back], capture_output=True)
    return there.returncode, back_run.returncode, there.stderr + back_run.stderr
