"""Readings and small vectors as the libraries take them: float64 arrays whose
every value is a finite number within the range an arm reports, checked
before a library sees them, so that a NaN is refused here rather than turned
into a NaN answer."""

from __future__ import annotations

import ctypes
import math
from typing import Optional

import numpy as np

from . import _library
from .readings import Readings

FIELD_NAMES = ("X", "Y", "Z", "angle 1", "angle 2", "angle 3")
# No arm reports a coordinate (mm) or an angle (degrees) beyond this; a value
# past it is a unit or a column gone wrong.
LARGEST_VALUE = 1e5


def readings_array(readings, what: str = "readings") -> np.ndarray:
    """An (n, 6) C-contiguous float64 array of readings given as Readings, a
    numpy array or rows of six numbers; ValueError for another shape, a value
    that is not a finite number, or one beyond +-LARGEST_VALUE. Readings of
    a file were judged by the reader and are taken as they are."""
    if isinstance(readings, Readings):
        return np.ascontiguousarray(readings.array, dtype=np.float64)
    try:
        array = np.array(readings, dtype=np.float64, copy=True)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: each reading needs six numbers: X, Y, Z and three "
                         "angles") from None
    if array.size == 0:
        array = array.reshape(0, 6)
    if array.ndim != 2 or array.shape[1] != 6:
        raise ValueError(f"{what}: each reading needs six values: X, Y, Z and three angles "
                         f"(an array of shape (n, 6)), not shape {array.shape}")
    bad = ~np.isfinite(array)
    if bad.any():
        row, column = np.argwhere(bad)[0]
        raise ValueError(f"{what}: reading {row} (0-based), field {column + 1} "
                         f"({FIELD_NAMES[column]}) is not finite: {array[row, column]}")
    far = np.abs(array) > LARGEST_VALUE
    if far.any():
        row, column = np.argwhere(far)[0]
        raise ValueError(f"{what}: reading {row} (0-based), field {column + 1} "
                         f"({FIELD_NAMES[column]}) is out of range: {array[row, column]!r} "
                         f"is beyond +-{LARGEST_VALUE:g}")
    return np.ascontiguousarray(array)


def vector(values, size: int, what: str, positive_last: bool = False) -> np.ndarray:
    """size finite numbers within +-LARGEST_VALUE (the last above 0 when
    positive_last), as a float64 array; ValueError otherwise."""
    try:
        array = np.array(values, dtype=np.float64).reshape(-1)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: expected {size} numbers, not {values!r}") from None
    if array.size != size:
        raise ValueError(f"{what}: expected {size} numbers, found {array.size}")
    if not np.isfinite(array).all():
        raise ValueError(f"{what}: the values must be finite, not {tuple(array.tolist())}")
    if (np.abs(array) > LARGEST_VALUE).any():
        raise ValueError(f"{what}: the values must lie within +-{LARGEST_VALUE:g}, not "
                         f"{tuple(array.tolist())}")
    if positive_last and not array[-1] > 0.0:
        raise ValueError(f"{what}: the radius R must be positive, found {array[-1]}")
    return array


def radius(value, what: str) -> float:
    """A positive, finite radius within LARGEST_VALUE; ValueError otherwise."""
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: the radius R must be a positive number, not "
                         f"{value!r}") from None
    if not (math.isfinite(number) and 0.0 < number <= LARGEST_VALUE):
        raise ValueError(f"{what}: the radius R must be a positive number, found {number}")
    return number


def records(array: np.ndarray):
    """A ctypes array of ReadingRecord holding a copy of array's rows."""
    count = len(array)
    buffer = (_library.ReadingRecord * max(count, 1))()
    if count:
        ctypes.memmove(buffer, np.ascontiguousarray(array, dtype=np.float64).ctypes.data,
                       array.nbytes)
    return buffer


def doubles(values, size: Optional[int] = None):
    values = list(values)
    return (ctypes.c_double * (size or len(values)))(*values)
