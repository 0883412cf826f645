"""Finds and loads the Velmora shared library and declares its functions."""

import ctypes
import ctypes.util
import os
import sys

_NAMES = {
    "win32": ("velmora.dll",),
    "darwin": ("libvelmora.1.dylib", "libvelmora.dylib"),
}.get(sys.platform, ("libvelmora.so.1", "libvelmora.so"))


class XmlError(ctypes.Structure):
    _fields_ = [
        ("message", ctypes.c_char * 64),
        ("offset", ctypes.c_size_t),
        ("line", ctypes.c_size_t),
        ("column", ctypes.c_size_t),
    ]


class JsonReport(ctypes.Structure):
    _fields_ = [
        ("offset", ctypes.c_size_t),
        ("line", ctypes.c_size_t),
        ("column", ctypes.c_size_t),
        ("key_size", ctypes.c_size_t),
        ("key", ctypes.c_char * 256),
    ]


WARNING_SLOTS = 32


class WarningSlot(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_size_t),
        ("offset", ctypes.c_size_t),
        ("line", ctypes.c_size_t),
        ("column", ctypes.c_size_t),
    ]


class Options(ctypes.Structure):
    """velmora_options: the caller sets `size` to ctypes.sizeof(Options)."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("format", ctypes.c_int),
        ("flags", ctypes.c_uint32),
        ("cancel", ctypes.POINTER(ctypes.c_int)),
        ("temporary_tag", ctypes.c_char_p),
        ("numbers", ctypes.c_int),
        ("encoding", ctypes.c_int),
        ("indent", ctypes.c_int),
        ("names", ctypes.c_int),
    ]


class Report(ctypes.Structure):
    """velmora_report: the caller sets `size` to ctypes.sizeof(Report)."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("system_error", ctypes.c_ulong),
        ("input_opened", ctypes.c_int),
        ("output_existed", ctypes.c_int),
        ("xml_error", XmlError),
        ("json", JsonReport),
        ("kept_size", ctypes.c_size_t),
        ("kept", ctypes.c_char * 4096),
        ("warnings", WarningSlot * WARNING_SLOTS),
        ("reason", ctypes.c_char * 64),
    ]


# velmora_options.flags
STRICT = 0x1
NO_CLOBBER = 0x2
LF = 0x4


def _candidates() -> "list[str]":
    """VELMORA_LIBRARY first, then beside the package, then the system's search."""
    explicit = os.environ.get("VELMORA_LIBRARY")
    if explicit:
        return [explicit]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(folder, name) for folder in (here, os.path.dirname(here)) for name in _NAMES]
    found = [path for path in found if os.path.exists(path)]
    system = ctypes.util.find_library("velmora")
    return found + ([system] if system else []) + list(_NAMES)


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    size_p = ctypes.POINTER(ctypes.c_size_t)
    out_p = ctypes.POINTER(ctypes.c_void_p)
    signatures = {
        "velmora_xml_to_json": [ctypes.c_char_p, ctypes.c_size_t, out_p, size_p, ctypes.POINTER(XmlError)],
        "velmora_json_to_xml_report": [ctypes.c_char_p, ctypes.c_size_t, out_p, size_p, ctypes.c_int,
                                       ctypes.POINTER(JsonReport)],
        "velmora_json2xml_file_ex": [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(Options), ctypes.POINTER(Report)],
        "velmora_xml2json_file_ex": [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(Options), ctypes.POINTER(Report)],
        "velmora_json_to_xml_ex": [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options), out_p, size_p,
                                   ctypes.POINTER(Report)],
        "velmora_xml_to_json_ex": [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options), out_p, size_p,
                                   ctypes.POINTER(Report)],
        "velmora_jsonx_to_json": [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options), out_p, size_p,
                                  ctypes.POINTER(Report)],
        "velmora_jsonx2json_file": [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(Options), ctypes.POINTER(Report)],
    }
    for name, argtypes in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int
    lib.velmora_free.argtypes = [ctypes.c_void_p]
    lib.velmora_free.restype = None
    lib.velmora_status_text.argtypes = [ctypes.c_int]
    lib.velmora_status_text.restype = ctypes.c_char_p
    lib.velmora_warning_text.argtypes = [ctypes.c_int]
    lib.velmora_warning_text.restype = ctypes.c_char_p
    lib.velmora_version.argtypes = []
    lib.velmora_version.restype = ctypes.c_char_p
    return lib


def load() -> ctypes.CDLL:
    """The library with its functions declared; OSError naming every place tried."""
    tried = []
    for path in _candidates():
        try:
            return _declare(ctypes.CDLL(path))
        except OSError as error:
            tried.append("%s (%s)" % (path, error))
    raise OSError("cannot load the Velmora library; tried: " + "; ".join(tried))
