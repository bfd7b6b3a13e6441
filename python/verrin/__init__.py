"""Python binding of the Verrin probe calibration library.

    import verrin
    result = verrin.calibrate("examples/sample-readings.csv", target=0.05)
    print(result.probe, result.probe_fit.two_sigma, result.target_met)

The library (libverrin.so.1 or Verrin.dll) is the one named by the environment
variable VERRIN_LIBRARY (a path), else the one next to this module, else the
one on the system's library path.
"""

from ._library import LibraryNotFound
from .calibration import (MAX_READINGS, MIN_READINGS, CalibrationResult, FitStatistics,
                          calibrate, library_path)
from .readings import Ball, Readings, ReadingsError, parse_readings, read_readings

__version__ = "1.0.0"
__all__ = ["Ball", "CalibrationResult", "FitStatistics", "LibraryNotFound", "MAX_READINGS",
           "MIN_READINGS", "Readings", "ReadingsError", "calibrate", "library_path",
           "parse_readings", "read_readings"]
