"""Readings files, read by the verrin command's own reader in the analysis
library (VerrinReadReadingsFile), so that a file means the same readings, and
a bad one the same messages, to the module as to the command.

One arm reading a line: X, Y, Z of the last link and its three z-x-z angles in
degrees, separated by commas (when the line has any) or by blanks. Blank lines
and lines starting with ``#`` are skipped, a first line of column names is
allowed, and header comments give the starting values and the simulated truth::

    # probe X Y Z R
    # sphere X Y Z R
    # truth probe X Y Z R
    # truth sphere X Y Z R
"""

from __future__ import annotations

import ctypes
import math
import os
import threading
from typing import Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _library

__all__ = ["Ball", "Readings", "ReadingsError", "read_readings", "parse_readings", "parse_ball"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The bounds of the command's reader: a larger file is refused unread, and of
# the bad lines the first KEPT_BAD_LINES are given and the rest counted.
MAX_FILE_BYTES = _library.READINGS_MAX_FILE_BYTES
KEPT_BAD_LINES = _library.READINGS_KEPT_BAD_LINES
# What the reader says of a file fopen could not open.
CANNOT_OPEN = "cannot open the file"

_lock = threading.Lock()
_loaded = None


def analysis_library():
    """The analysis library, loaded on first use."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _library.load_analysis()
        return _loaded[0]


def analysis_library_path() -> str:
    """The path (or name) the analysis library was loaded by; loads it if need be."""
    analysis_library()
    return _loaded[1]


class Ball(tuple):
    """A centre (or offset) with a radius: (x, y, z, r)."""

    __slots__ = ()

    def __new__(cls, x: float, y: float, z: float, r: float) -> "Ball":
        return super().__new__(cls, (float(x), float(y), float(z), float(r)))

    x = property(lambda self: self[0], doc="X")
    y = property(lambda self: self[1], doc="Y")
    z = property(lambda self: self[2], doc="Z")
    r = property(lambda self: self[3], doc="the radius")

    def as_dict(self) -> dict:
        return {"x": self[0], "y": self[1], "z": self[2], "r": self[3]}


def display_text(data: bytes) -> str:
    """The bytes of a message as the verrin command prints them: well-formed,
    printable UTF-8 kept, every other byte (control characters, U+FFFE,
    U+FFFF and bytes that are not UTF-8) written as \\xHH."""
    text = data.decode("utf-8", errors="surrogateescape")
    out = []
    for ch in text:
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
            out.append(f"\\x{code - 0xDC00:02X}")
        elif code < 0x20 or 0x7F <= code <= 0x9F or code in (0xFFFE, 0xFFFF):
            out.append("".join(f"\\x{b:02X}" for b in ch.encode("utf-8")))
        else:
            out.append(ch)
    return "".join(out)


class ReadingsError(ValueError):
    """A readings file with bad lines, or one that cannot be used at all.

    ``errors`` holds (line, reason) pairs, line 0 for a problem of the whole
    file, in the command's words: the first KEPT_BAD_LINES bad lines, with
    ``bad_line_count`` counting all of them. str() is what the command prints
    for them, line by line."""

    def __init__(self, path: str, errors: Sequence[Tuple[int, str]],
                 bad_line_count: Optional[int] = None):
        self.path = path
        self.errors: List[Tuple[int, str]] = list(errors)
        self.bad_line_count = len(self.errors) if bad_line_count is None else bad_line_count
        name = display_text(os.fsencode(path)) if path else path
        lines = [f"{name}: {display_text(reason.encode('utf-8', 'surrogateescape'))}"
                 if line == 0 else
                 f"{name}:{line}: {display_text(reason.encode('utf-8', 'surrogateescape'))}"
                 for line, reason in self.errors]
        if self.bad_line_count > len(self.errors):
            lines.append(f"{name}: ... and {self.bad_line_count - len(self.errors)} more bad lines")
        super().__init__("\n".join(lines))


class Readings:
    """The readings of a file and what its header gave.

    ``array`` is an (n, 6) float64 array of X, Y, Z and the three angles,
    ``lines`` the file line of each reading (int array). Iterating gives the
    readings as tuples; ``np.asarray(readings)`` gives ``array``."""

    def __init__(self, array: np.ndarray, lines: np.ndarray, path: Optional[str] = None,
                 probe: Optional[Ball] = None, sphere: Optional[Ball] = None,
                 truth_probe: Optional[Ball] = None, truth_sphere: Optional[Ball] = None):
        self.array = array
        self.lines = lines
        self.path = path
        self.probe = probe
        self.sphere = sphere
        self.truth_probe = truth_probe
        self.truth_sphere = truth_sphere

    @property
    def line_numbers(self) -> List[int]:
        return [int(n) for n in self.lines]

    def __len__(self) -> int:
        return len(self.array)

    def __iter__(self) -> Iterator[Tuple[float, ...]]:
        return (tuple(float(v) for v in row) for row in self.array)

    def __getitem__(self, index):
        return tuple(float(v) for v in self.array[index])

    def __array__(self, dtype=None):
        return self.array if dtype is None else self.array.astype(dtype)

    def __repr__(self) -> str:
        return f"Readings({len(self)} readings, path={self.path!r})"


def _ball(has: int, values) -> Optional[Ball]:
    return Ball(values.x, values.y, values.z, values.r) if has else None


def _read(call, name: str) -> Readings:
    """Calls the reader (call(out) -> int) with buffers grown until every
    reading fits, and makes Readings of what it found."""
    capacity = 1024
    while True:
        array = np.zeros((capacity, 6), dtype=np.float64)
        lines = np.zeros(capacity, dtype=np.intc)
        errors = (_library.ReadingsFileError * KEPT_BAD_LINES)()
        out = _library.ReadingsFile()
        out.readings = array.ctypes.data_as(ctypes.POINTER(_library.ReadingRecord))
        out.lines = lines.ctypes.data_as(ctypes.POINTER(ctypes.c_int))
        out.errors = errors
        out.readingCapacity = capacity
        out.errorCapacity = KEPT_BAD_LINES
        if not call(out):
            raise MemoryError(f"{name}: the reader could not take the file")
        if out.badLineCount > 0:
            kept = [(errors[i].line, errors[i].reason.decode("utf-8", "surrogateescape"))
                    for i in range(out.errorCount)]
            raise ReadingsError(name, kept, out.badLineCount)
        if out.readingCount <= capacity:
            break
        # The file has grown between the calls at worst: read again until it fits.
        capacity = out.readingCount
    count = out.readingCount
    return Readings(array[:count].copy(), lines[:count].astype(int), None,
                    _ball(out.hasProbe, out.probe), _ball(out.hasSphere, out.sphere),
                    _ball(out.hasTruthProbe, out.truthProbe),
                    _ball(out.hasTruthSphere, out.truthSphere))


def read_readings(path: PathLike) -> Readings:
    """Reads a readings file as the verrin command does.

    Raises FileNotFoundError (or PermissionError, another OSError) for a file
    that cannot be opened, and ReadingsError for one with bad lines or one
    the command refuses as a whole (a folder, past 8 MiB, UTF-16, NUL bytes).
    """
    name = os.fsdecode(path) if isinstance(path, bytes) else os.fspath(path)
    encoded = os.fsencode(name)
    if b"\0" in encoded:
        raise ValueError(f"{name!r}: a file name cannot hold a NUL byte")
    library = analysis_library()
    try:
        readings = _read(lambda out: library.VerrinReadReadingsFile(encoded, ctypes.byref(out)),
                         name)
    except ReadingsError as e:
        if e.errors == [(0, CANNOT_OPEN)]:
            # The reader only says it could not open it; Python's own error
            # tells why (no such file, no permission), as Python programs expect.
            try:
                with open(encoded, "rb"):
                    pass
            except OSError as why:
                raise type(why)(why.errno, f"{why.strerror}: {CANNOT_OPEN}", name) from None
        raise
    readings.path = name
    return readings


def parse_readings(text: Union[str, bytes], path: Optional[str] = None) -> Readings:
    """Reads the readings of a file's text (a str is taken as UTF-8) as the
    verrin command reads a file; raises ReadingsError on bad lines."""
    data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)
    name = path if path is not None else "<readings>"
    library = analysis_library()
    readings = _read(lambda out: library.VerrinParseReadings(data, len(data), ctypes.byref(out)),
                     name)
    readings.path = path
    return readings


def parse_ball(text: str, what: str = "values") -> Ball:
    """Parses "X,Y,Z,R" or "X Y Z R" with a positive, finite R, as a header
    line of a readings file is parsed; raises ValueError in the reader's words."""
    if "\n" in text or "\r" in text or "\0" in text:
        raise ValueError(f"{what}: expected X, Y, Z and R on one line")
    try:
        readings = parse_readings(f"# probe {text}\n")
    except ReadingsError as e:
        raise ValueError(e.errors[0][1].replace("probe: ", f"{what}: ", 1)) from None
    if readings.probe is None:
        raise ValueError(f"{what}: expected X, Y, Z and R, not {text!r}")
    return readings.probe


def finite_number(value, what: str) -> float:
    """value as a float, or ValueError when it is none or not finite."""
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a number, not {value!r}") from None
    if not math.isfinite(number):
        raise ValueError(f"{what} must be finite, not {number}")
    return number
