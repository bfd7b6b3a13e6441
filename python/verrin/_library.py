"""Finding and loading the Verrin library, and the prototypes of its exports."""

import ctypes
import ctypes.util
import os
import sys

_WINDOWS = sys.platform == "win32"
# The names the library goes by, newest first.
_NAMES = ("Verrin.dll",) if _WINDOWS else ("libverrin.so.1", "libverrin.so")


class BallValues(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("z", ctypes.c_double),
                ("r", ctypes.c_double)]


class ReadingRecord(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double)
                for name in ("x", "y", "z", "angle1", "angle2", "angle3")]


class ReadingNode(ctypes.Structure):
    pass


ReadingNode._fields_ = [(name, ctypes.c_float)
                        for name in ("x", "y", "z", "angle1", "angle2", "angle3")] + [
                            ("hostData", ctypes.c_uint32), ("next", ctypes.POINTER(ReadingNode))]

# One entry per export of include/verrin/verrin_exports.h (both of its lists on
# Linux), which tests/python/test_prototypes.py holds this table against.
_d, _i, _p = ctypes.c_double, ctypes.c_int, ctypes.c_void_p
_PROTOTYPES = {
    "KovaSphereCalibrate": (_i, [_i, _p, _p, ctypes.POINTER(ReadingNode),
                                 ctypes.POINTER(BallValues), ctypes.POINTER(BallValues)]),
    "KovaVerrinCalibrate": (_i, [_i, _p, _p, ctypes.POINTER(ReadingRecord), _i,
                                 ctypes.POINTER(BallValues), ctypes.POINTER(BallValues)]),
    "KovaGetCurrentProbeValues": (_i, [ctypes.POINTER(_d)]),
    "KovaGetCurrentSphereValues": (_i, [ctypes.POINTER(_d)]),
    "KovaSetProbeLogFileName": (None, [ctypes.c_char_p]),
    "KovaSetSphereLogFileName": (None, [ctypes.c_char_p]),
    "KovaSetTargetAccuracy": (None, [_d]),
    "KovaGetVersionDLL": (_i, []),
}
for _fit in ("Probe", "Sphere"):
    for _statistic in ("2Sigma", "MaxError", "MinError", "MaxAdjust"):
        _PROTOTYPES[f"KovaGetCurrent{_fit}{_statistic}"] = (_d, [])
if not _WINDOWS:
    _PROTOTYPES.update({
        "KovaCreateEvent": (_p, [_i, _i]),
        "KovaSetEvent": (_i, [_p]),
        "KovaResetEvent": (_i, [_p]),
        "KovaWaitEvent": (ctypes.c_uint, [_p, ctypes.c_uint]),
        "KovaCloseEvent": (None, [_p]),
    })

WAIT_OBJECT_0 = 0
WAIT_TIMEOUT = 0x102


class LibraryNotFound(OSError):
    pass


def _candidates():
    """(how, path or name) in the order they are tried."""
    named = os.environ.get("VERRIN_LIBRARY")
    if named:
        # A named library is the only one tried: a wrong name is an error,
        # not a reason to take another library.
        return [("VERRIN_LIBRARY", named)]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [("next to the module", os.path.join(here, name)) for name in _NAMES]
    found = [c for c in found if os.path.isfile(c[1])]
    found += [("the system's library path", name) for name in _NAMES]
    system = ctypes.util.find_library("Verrin" if _WINDOWS else "verrin")
    if system:
        found.append(("the system's library path", system))
    return found


def load():
    """The loaded library, with the prototypes set, and the path or name it
    was loaded by."""
    tried = []
    for how, name in _candidates():
        try:
            library = ctypes.CDLL(name)
        except OSError as e:
            tried.append(f"{name} ({how}): {e}")
            continue
        for function, (result, arguments) in _PROTOTYPES.items():
            f = getattr(library, function)
            f.restype = result
            f.argtypes = arguments
        return library, name
    raise LibraryNotFound("the Verrin library was not found; set VERRIN_LIBRARY to its path. "
                          "Tried: " + "; ".join(tried))


class Event:
    """An event the library waits on or sets: a Windows event, or one of the
    Linux library's own."""

    def __init__(self, library):
        self._library = library
        if _WINDOWS:
            kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
            kernel32.CreateEventW.restype = _p
            kernel32.CreateEventW.argtypes = [_p, _i, _i, ctypes.c_wchar_p]
            kernel32.SetEvent.argtypes = [_p]
            kernel32.WaitForSingleObject.restype = ctypes.c_uint32
            kernel32.WaitForSingleObject.argtypes = [_p, ctypes.c_uint32]
            kernel32.CloseHandle.argtypes = [_p]
            self._kernel32 = kernel32
            self.handle = kernel32.CreateEventW(None, 1, 0, None)
        else:
            self.handle = library.KovaCreateEvent(1, 0)
        if not self.handle:
            raise OSError("cannot create an event")

    def set(self):
        if _WINDOWS:
            self._kernel32.SetEvent(self.handle)
        else:
            self._library.KovaSetEvent(self.handle)

    def wait(self, milliseconds):
        """True when the event is set, False on time-out."""
        if _WINDOWS:
            status = self._kernel32.WaitForSingleObject(self.handle, milliseconds)
        else:
            status = self._library.KovaWaitEvent(self.handle, milliseconds)
        if status not in (WAIT_OBJECT_0, WAIT_TIMEOUT):
            raise OSError(f"waiting for an event failed ({status:#x})")
        return status == WAIT_OBJECT_0

    def close(self):
        if self.handle:
            if _WINDOWS:
                self._kernel32.CloseHandle(self.handle)
            else:
                self._library.KovaCloseEvent(self.handle)
            self.handle = None
