"""One calibration through the library's exports, reported like
``verrin calibrate --json``."""

import ctypes
import dataclasses
import math
import os
import threading
import time
from typing import List, Optional

from . import _library
from .readings import Ball, Readings, read_readings

__all__ = ["FitStatistics", "CalibrationResult", "calibrate", "library_path",
           "MAX_READINGS", "MIN_READINGS"]

# The library uses at most this many readings.
MAX_READINGS = 500
# Every probe solve starts from a closed-form sphere fit, which needs five.
MIN_READINGS = 5
# The library keeps the first 255 bytes of a log file's name and drops the
# rest without a word, so a longer name would log somewhere else.
LONGEST_LOG_NAME = 255
_POLL_MS = 25

_lock = threading.Lock()
_loaded = None


def _get_library():
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _library.load()
        return _loaded[0]


def library_path():
    """The path (or, from the system's library path, the name) the library was
    loaded by; loads it if need be."""
    _get_library()
    return _loaded[1]


@dataclasses.dataclass(frozen=True)
class FitStatistics:
    """What the getters give for one fit (probe or sphere)."""

    two_sigma: float
    min_error: float
    max_error: float
    max_adjust: float

    @property
    def half_range(self):
        """(max error - min error) / 2."""
        return (self.max_error - self.min_error) / 2.0

    def as_dict(self):
        return {"twoSigma": self.two_sigma, "minError": self.min_error,
                "maxError": self.max_error, "halfRange": self.half_range,
                "maxAdjust": self.max_adjust}


# As the verrin command: a calibration takes milliseconds, so one that lasts
# this long has had a solve end at its time limit.
SHORTEST_SOLVE_TIME_LIMIT_SECONDS = 5.0


@dataclasses.dataclass(frozen=True)
class CalibrationResult:
    """The outcome of a calibration, with the fields of ``verrin calibrate
    --json`` (as_dict() gives them under the same names)."""

    file: Optional[str]
    form: str
    readings_in_file: int
    readings_used: int
    target: float
    aborted: bool
    seconds: float
    probe: Ball  # the fitted offset with the ball radius
    sphere: Ball  # the fitted centre with the sphere radius
    probe_fit: FitStatistics
    sphere_fit: FitStatistics
    start_probe: Ball
    start_sphere: Ball
    truth_probe: Optional[Ball] = None
    truth_sphere: Optional[Ball] = None
    warnings: List[str] = dataclasses.field(default_factory=list)

    @property
    def target_met(self):
        """The probe two sigma is a real one (not -1 from a failed solve) and
        at or below the target."""
        return 0.0 <= self.probe_fit.two_sigma <= self.target

    @property
    def time_limit_reached(self):
        """The run lasted as long as the shortest time limit of a solve (5 s):
        a solve ended at its limit, so the result depends on the machine's
        speed (a calibration takes milliseconds)."""
        return self.seconds >= SHORTEST_SOLVE_TIME_LIMIT_SECONDS

    @property
    def result_finite(self):
        """The offset, the centre and the probe two sigma are all numbers."""
        values = (self.probe.x, self.probe.y, self.probe.z, self.sphere.x, self.sphere.y,
                  self.sphere.z, self.probe_fit.two_sigma)
        return all(math.isfinite(v) for v in values)

    def as_dict(self):
        result = {
            "file": self.file, "form": self.form, "readingsInFile": self.readings_in_file,
            "readingsUsed": self.readings_used, "target": self.target,
            "aborted": self.aborted, "targetMet": self.target_met, "seconds": self.seconds,
            "timeLimitReached": self.time_limit_reached, "resultFinite": self.result_finite,
            "probe": self.probe.as_dict(), "sphere": self.sphere.as_dict(),
            "probeFit": self.probe_fit.as_dict(), "sphereFit": self.sphere_fit.as_dict(),
            "start": {"probe": self.start_probe.as_dict(),
                      "sphere": self.start_sphere.as_dict(), "fromCheck": False},
        }
        if self.truth_probe or self.truth_sphere:
            truth = {}
            if self.truth_probe:
                truth["probe"] = self.truth_probe.as_dict()
            if self.truth_sphere:
                truth["sphere"] = self.truth_sphere.as_dict()
            result["truth"] = truth
        result["warnings"] = list(self.warnings)
        return result


def _ball(value, what):
    if value is None:
        return None
    if isinstance(value, str):
        from .readings import parse_ball
        return parse_ball(value, what)
    ball = Ball(*value)
    if not all(math.isfinite(v) for v in ball):
        raise ValueError(f"{what}: the values must be finite, not {tuple(ball)}")
    if not ball.r > 0.0:
        raise ValueError(f"{what}: the radius R must be positive, found {ball.r}")
    return ball


def _values(lib):
    probe = (ctypes.c_double * 3)()
    sphere = (ctypes.c_double * 3)()
    lib.KovaGetCurrentProbeValues(probe)
    lib.KovaGetCurrentSphereValues(sphere)
    fits = [FitStatistics(*(getattr(lib, f"KovaGetCurrent{fit}{statistic}")()
                            for statistic in ("2Sigma", "MinError", "MaxError", "MaxAdjust")))
            for fit in ("Probe", "Sphere")]
    return list(probe), list(sphere), fits[0], fits[1]


def _log_name(name, which):
    """The log file's name as the library takes it, or None for no log."""
    if not name:
        return None
    encoded = os.fsencode(name)
    if b"\0" in encoded:
        raise ValueError(f"{which}: the name holds a NUL byte, where the library would cut it")
    if len(encoded) > LONGEST_LOG_NAME:
        raise ValueError(f"{which}: the name is {len(encoded)} bytes long; the library takes at "
                         f"most {LONGEST_LOG_NAME} and would cut it")
    return encoded


def calibrate(readings, probe=None, sphere=None, target=0.005, form="array",
              probe_log=None, sphere_log=None):
    """Runs one calibration and returns its CalibrationResult.

    readings: a path of a readings file, what read_readings() returned, or any
    sequence of (x, y, z, angle1, angle2, angle3) rows (a numpy array of shape
    (n, 6) too). probe, sphere: the starting (x, y, z, r), by default the
    file's "# probe" / "# sphere" header. form "array" calibrates from double
    precision readings (KovaVerrinCalibrate), "list" from single precision
    ones (KovaSphereCalibrate). probe_log, sphere_log: names of the models'
    log files, none by default; a name longer than 255 bytes (encoded) or
    holding a NUL is refused, as the library would cut it.

    Ctrl-C (KeyboardInterrupt) ends the calibration at the end of its current
    pass; the result then says aborted. Raises ValueError for bad input and
    RuntimeError when the library refuses to start.
    """
    probe_log = _log_name(probe_log, "probe_log")
    sphere_log = _log_name(sphere_log, "sphere_log")
    if isinstance(readings, (str, bytes, os.PathLike)):
        readings = read_readings(readings)
    path = readings.path if isinstance(readings, Readings) else None
    rows = [tuple(float(v) for v in row) for row in readings]
    if any(len(row) != 6 for row in rows):
        raise ValueError("each reading needs six values: X, Y, Z and three angles")
    if form not in ("array", "list"):
        raise ValueError(f'form must be "array" or "list", not {form!r}')
    start_probe = _ball(probe, "probe") or getattr(readings, "probe", None)
    start_sphere = _ball(sphere, "sphere") or getattr(readings, "sphere", None)
    if start_probe is None:
        raise ValueError("no starting probe offset and ball radius: give probe=(x, y, z, r) or a "
                         "line '# probe X Y Z R' in the file")
    if start_sphere is None:
        raise ValueError("no starting sphere centre and radius: give sphere=(x, y, z, r) or a "
                         "line '# sphere X Y Z R' in the file")
    target = float(target)
    if not (math.isfinite(target) and target > 0.0):
        raise ValueError(f"target must be a positive number, not {target}")
    in_file = len(rows)
    if in_file < MIN_READINGS:
        raise ValueError(f"{in_file} reading{'' if in_file == 1 else 's'}; a calibration needs at "
                         f"least {MIN_READINGS}: every probe solve starts from a closed-form "
                         "sphere fit, which needs five")
    warnings = []
    if in_file > MAX_READINGS:
        where = path if path is not None else "the readings"
        line = (f" (up to line {readings.line_numbers[MAX_READINGS - 1]})"
                if isinstance(readings, Readings) and readings.line_numbers else "")
        warnings.append(f"{where} has {in_file} readings; the library uses at most "
                        f"{MAX_READINGS}, so the calibration runs on the first {MAX_READINGS}"
                        f"{line}")
        rows = rows[:MAX_READINGS]
    used = len(rows)

    lib = _get_library()
    # Kept alive until the done event is set.
    records = (_library.ReadingRecord * used)(*(_library.ReadingRecord(*row) for row in rows))
    nodes = (_library.ReadingNode * used)()
    if form == "list":
        for i, row in enumerate(rows):
            nodes[i] = _library.ReadingNode(*row, 0, None)
            if i > 0:
                nodes[i - 1].next = ctypes.pointer(nodes[i])
    probe_values = _library.BallValues(*start_probe)
    sphere_values = _library.BallValues(*start_sphere)

    abort_event = _library.Event(lib)
    done_event = _library.Event(lib)
    aborted = False
    started = False
    try:
        lib.KovaSetTargetAccuracy(target)
        lib.KovaSetProbeLogFileName(probe_log)
        lib.KovaSetSphereLogFileName(sphere_log)
        start = time.monotonic()
        if form == "list":
            started = lib.KovaSphereCalibrate(0, abort_event.handle, done_event.handle, nodes,
                                              probe_values, sphere_values)
        else:
            started = lib.KovaVerrinCalibrate(0, abort_event.handle, done_event.handle, records,
                                              used, probe_values, sphere_values)
        if not started:
            raise RuntimeError("the library refused to start the calibration (is another one "
                               "running?)")
        while True:
            try:
                while not done_event.wait(_POLL_MS):
                    pass
                break
            except KeyboardInterrupt:
                # The worker stops at the end of its pass; wait for that.
                abort_event.set()
                aborted = True
        started = False  # the worker has let go of the events and the readings
        seconds = time.monotonic() - start
        offset, centre, probe_fit, sphere_fit = _values(lib)
    finally:
        # A worker still running holds the events: they are left to it then.
        if not started:
            abort_event.close()
            done_event.close()

    return CalibrationResult(
        file=path, form=form, readings_in_file=in_file, readings_used=used, target=target,
        aborted=aborted, seconds=seconds,
        probe=Ball(*offset, start_probe.r), sphere=Ball(*centre, start_sphere.r),
        probe_fit=probe_fit, sphere_fit=sphere_fit,
        start_probe=start_probe, start_sphere=start_sphere,
        truth_probe=getattr(readings, "truth_probe", None),
        truth_sphere=getattr(readings, "truth_sphere", None),
        warnings=warnings)
