"""One calibration through the library's exports, judged by the calibration
check and reported like ``verrin calibrate --json``.

The library holds one calibration context per process, and its setters (the
target, the log names) are process-wide: every call here runs under one
process-wide lock, held from the first setter to the reading of the results,
so that calls from many threads get exactly the answers they would get one
after the other.

A run belongs to a thread of its own, which alone calls the library and owns
everything the library may read while it runs (the readings, the starting
values, the events). Ctrl-C (KeyboardInterrupt) reaches only the calling
thread, which asks the run to stop; nothing the library still reads is freed
before its done event has been seen. The caller and the run share plain
attributes only: a KeyboardInterrupt can land between any two steps of the
caller, and a lock or a threading.Event it held then (as Thread.start and
Event.wait hold one) would stay held, and the run would hang on it.
"""

from __future__ import annotations

import _thread
import atexit
import ctypes
import dataclasses
import math
import numbers
import os
import threading
import time
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _arrays, _library
from .analysis import CheckResult, _check, _starting_values
from .readings import Ball, Readings, parse_ball, read_readings

__all__ = ["FitStatistics", "CalibrationResult", "calibrate", "library_path",
           "MAX_READINGS", "MIN_READINGS"]

# The library uses at most this many readings.
MAX_READINGS = 500
# Every probe solve starts from a closed-form sphere fit, which needs five.
MIN_READINGS = 5
# The library keeps the first 255 bytes of a log file's name and drops the
# rest without a word, so a longer name would log somewhere else.
LONGEST_LOG_NAME = 255
# What a two-sigma getter gives for a fit whose solve failed or did not run.
NO_TWO_SIGMA = -1.0
_POLL_SECONDS = 0.025
# The caller looks for the end of a run at first often (a calibration takes
# milliseconds), then every _POLL_SECONDS.
_FIRST_LOOK_SECONDS = 0.0005

_lock = threading.Lock()
_loaded = None
# One calibration context per process: held by the thread of the run from
# its first setter to the reading of its results.
_run_lock = threading.Lock()
# Runs whose end could not be seen (waiting on their done event failed): what
# the library may still read is kept here for the life of the process.
_held_forever: List[object] = []
# Runs not yet complete, which the interpreter's exit stops and waits for.
_in_flight: set = set()


def _get_library():
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _library.load()
        return _loaded[0]


def library_path() -> str:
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
    def half_range(self) -> float:
        """(max error - min error) / 2."""
        return (self.max_error - self.min_error) / 2.0

    def as_dict(self) -> dict:
        return {"twoSigma": self.two_sigma, "minError": self.min_error,
                "maxError": self.max_error, "halfRange": self.half_range,
                "maxAdjust": self.max_adjust}


# As the verrin command: a calibration takes milliseconds, so one that lasts
# this long has had a solve end at its time limit.
SHORTEST_SOLVE_TIME_LIMIT_SECONDS = 5.0


@dataclasses.dataclass(frozen=True, eq=False)
class CalibrationResult:
    """The outcome of a calibration with the check's judgement, with the
    fields of ``verrin calibrate --json`` (as_dict() gives them under the
    same names).

    ``accepted`` is the answer to use: the target is met and the check's
    verdict is good. ``target_met`` alone says nothing of whether the
    readings can be trusted."""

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
    check: CheckResult
    start_from_check: bool = False  # the starting values came from the check's joint solve
    truth_probe: Optional[Ball] = None
    truth_sphere: Optional[Ball] = None
    warnings: List[str] = dataclasses.field(default_factory=list)
    # The file line of each reading used.
    lines: Optional[np.ndarray] = dataclasses.field(default=None, repr=False)

    @property
    def target_met(self) -> bool:
        """The probe two sigma is a real one (not -1 from a failed solve) and
        at or below the target."""
        return 0.0 <= self.probe_fit.two_sigma <= self.target

    @property
    def verdict(self) -> str:
        """The check's verdict: "good" or "poor"."""
        return self.check.verdict

    @property
    def reasons(self) -> Tuple[str, ...]:
        """The check's reasons for a poor verdict ("too-few-readings", ...)."""
        return self.check.reasons

    @property
    def accepted(self) -> bool:
        """Target met and the check's verdict good: only then is the result
        to be used."""
        return self.target_met and self.check.good

    @property
    def probe_standard_error(self) -> np.ndarray:
        return self.check.probe_standard_error

    @property
    def sphere_standard_error(self) -> np.ndarray:
        return self.check.sphere_standard_error

    @property
    def probe_expanded_uncertainty(self) -> float:
        """k = 2 along the offset's worst direction, from the check."""
        return self.check.probe_expanded_uncertainty

    @property
    def time_limit_reached(self) -> bool:
        """The run lasted as long as the shortest time limit of a solve (5 s):
        a solve ended at its limit, so the result depends on the machine's
        speed (a calibration takes milliseconds)."""
        return self.seconds >= SHORTEST_SOLVE_TIME_LIMIT_SECONDS

    @property
    def result_finite(self) -> bool:
        """The offset, the centre and the probe two sigma are all numbers."""
        values = (self.probe.x, self.probe.y, self.probe.z, self.sphere.x, self.sphere.y,
                  self.sphere.z, self.probe_fit.two_sigma)
        return all(math.isfinite(v) for v in values)

    def as_dict(self) -> dict:
        result = {
            "file": self.file, "form": self.form, "readingsInFile": self.readings_in_file,
            "readingsUsed": self.readings_used, "target": self.target,
            "aborted": self.aborted, "targetMet": self.target_met, "seconds": self.seconds,
            "timeLimitReached": self.time_limit_reached, "resultFinite": self.result_finite,
            "probe": self.probe.as_dict(), "sphere": self.sphere.as_dict(),
            "probeFit": self.probe_fit.as_dict(), "sphereFit": self.sphere_fit.as_dict(),
            "start": {"probe": self.start_probe.as_dict(),
                      "sphere": self.start_sphere.as_dict(),
                      "fromCheck": self.start_from_check},
        }
        if self.truth_probe or self.truth_sphere:
            truth = {}
            if self.truth_probe:
                truth["probe"] = self.truth_probe.as_dict()
            if self.truth_sphere:
                truth["sphere"] = self.truth_sphere.as_dict()
            result["truth"] = truth
        result["warnings"] = list(self.warnings)
        result["accepted"] = self.accepted
        check = self.check.as_dict()
        check["armSigma"] = None
        check["sphereDistanceFromOptimum"] = _sphere_distance(self.check, self.sphere)
        result["check"] = check
        result["droppedOutliers"] = []
        return result


def _sphere_distance(check: CheckResult, sphere: Ball) -> dict:
    """The library's sphere centre from the check's optimum, in length and in
    the centre's standard errors, as the command reports it (the same
    arithmetic in the same order, so the same bits): the library refits the
    centre alone after its joint solve, so it can be away while the offset
    agrees."""
    d = [sphere.x - float(check.optimum_sphere[0]), sphere.y - float(check.optimum_sphere[1]),
         sphere.z - float(check.optimum_sphere[2])]
    mm = math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])
    errors = math.nan
    if check.optimum_found:
        c = [[float(check.covariance[i + 3][j + 3]) for j in range(3)] for i in range(3)]
        low = [[0.0] * 3 for _ in range(3)]
        usable = True
        for i in range(3):
            for j in range(i + 1):
                total = c[i][j]
                for k in range(j):
                    total -= low[i][k] * low[j][k]
                if i == j:
                    if not (total > 0.0) or not math.isfinite(total):
                        usable = False
                        break
                    low[i][i] = math.sqrt(total)
                else:
                    low[i][j] = total / low[j][j]
            if not usable:
                break
        if usable:
            squares = 0.0
            y = [0.0] * 3
            for i in range(3):
                total = d[i]
                for k in range(i):
                    total -= low[i][k] * y[k]
                y[i] = total / low[i][i]
                squares += y[i] * y[i]
            errors = math.sqrt(squares) if math.isfinite(squares) else math.nan
    away = check.optimum_found and mm > 1e-4 and not (errors <= 3.0)
    return {"mm": mm, "standardErrors": errors, "away": away}


StartingBall = Union[None, float, str, Sequence[float], np.ndarray]


def _starting_ball(value: StartingBall, what: str, from_file: Optional[Ball]):
    """(radius, values) of a starting ball as the command takes --probe and
    --sphere: X,Y,Z,R, or the radius R alone, which keeps the file's starting
    centre with the new radius; None keeps the file's."""
    if value is None:
        return (from_file.r if from_file else None), from_file
    if isinstance(value, str):
        fields = value.replace(",", " ").split()
        if len(fields) == 1:
            # The number as the command reads it, by the reader's own rules.
            try:
                value = parse_ball(f"0 0 0 {fields[0]}", what).r
            except ValueError:
                raise ValueError(f"{what}: the radius R must be a positive number, found "
                                 f"{value!r}") from None
        else:
            ball = parse_ball(value, what)
            _arrays.vector(ball, 4, what, positive_last=True)
            return ball.r, ball
    if isinstance(value, bool):
        raise ValueError(f"{what}: expected (x, y, z, r) or the radius r, not {value!r}")
    if isinstance(value, numbers.Real) or (isinstance(value, np.ndarray) and value.size == 1):
        radius = _arrays.radius(float(np.asarray(value)), what)
        return radius, (Ball(*from_file[:3], radius) if from_file else None)
    values = list(np.asarray(value, dtype=np.float64).reshape(-1)) if not isinstance(
        value, (list, tuple)) else list(value)
    if len(values) == 1:
        return _starting_ball(values[0], what, from_file)
    if len(values) != 4:
        raise ValueError(f"{what}: expected (x, y, z, r) or the radius r alone, found "
                         f"{len(values)} values")
    ball = Ball(*_arrays.vector(values, 4, what, positive_last=True))
    return ball.r, ball


def _log_name(name, which: str) -> Optional[bytes]:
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


def _values(lib):
    probe = (ctypes.c_double * 3)()
    sphere = (ctypes.c_double * 3)()
    lib.KovaGetCurrentProbeValues(probe)
    lib.KovaGetCurrentSphereValues(sphere)
    fits = [FitStatistics(*(getattr(lib, f"KovaGetCurrent{fit}{statistic}")()
                            for statistic in ("2Sigma", "MinError", "MaxError", "MaxAdjust")))
            for fit in ("Probe", "Sphere")]
    return list(probe), list(sphere), fits[0], fits[1]


class _Run:
    """One calibration: what the library reads while it runs, and the thread
    that alone calls it. Nothing here is freed before the library's done
    event has been seen (or the library refused the start)."""

    def __init__(self, lib, rows: np.ndarray, lines: Sequence[int], form: str, probe: Ball,
                 sphere: Ball, target: float, probe_log: Optional[bytes],
                 sphere_log: Optional[bytes]):
        self.lib = lib
        self.form = form
        self.count = len(rows)
        self.records = _arrays.records(rows)
        self.nodes = None
        if form == "list":
            # As the command makes them: each value cast to single precision,
            # the file line as the host's data.
            self.nodes = (_library.ReadingNode * self.count)()
            for i, row in enumerate(rows):
                self.nodes[i] = _library.ReadingNode(*(float(v) for v in row), int(lines[i]),
                                                     None)
                if i > 0:
                    self.nodes[i - 1].next = ctypes.pointer(self.nodes[i])
        self.probe = _library.BallValues(*probe)
        self.sphere = _library.BallValues(*sphere)
        self.target = target
        self.probe_log = probe_log
        self.sphere_log = sphere_log
        # Set by the caller, read by the run's thread, which alone sets the
        # library's abort event.
        self.abort_requested = False
        # Set by the run's thread, last of all.
        self.complete = False
        self.values = None
        self.seconds = 0.0
        self.error: Optional[BaseException] = None

    def execute(self) -> None:
        _in_flight.add(self)
        try:
            with _run_lock:
                self._calibrate()
        except BaseException as e:  # handed to the caller
            self.error = e
        finally:
            _in_flight.discard(self)
            self.complete = True

    def _calibrate(self) -> None:
        lib = self.lib
        abort_event = _library.Event(lib)
        try:
            done_event = _library.Event(lib)
        except BaseException:
            abort_event.close()
            raise
        started = False
        done = False
        try:
            # Every setting each time: the library keeps them from one run to
            # the next.
            lib.KovaSetTargetAccuracy(self.target)
            lib.KovaSetProbeLogFileName(self.probe_log)
            lib.KovaSetSphereLogFileName(self.sphere_log)
            if self.abort_requested:
                abort_event.set()
            begin = time.monotonic()
            if self.form == "list":
                started = bool(lib.KovaSphereCalibrate(0, abort_event.handle, done_event.handle,
                                                       self.nodes, self.probe, self.sphere))
            else:
                started = bool(lib.KovaVerrinCalibrate(0, abort_event.handle, done_event.handle,
                                                       self.records, self.count, self.probe,
                                                       self.sphere))
            if not started:
                raise RuntimeError("the library refused to start the calibration (another "
                                   "host in this process is calibrating)")
            aborting = False
            while not done_event.wait(int(_POLL_SECONDS * 1000)):
                if self.abort_requested and not aborting:
                    abort_event.set()
                    aborting = True
            done = True
            self.seconds = time.monotonic() - begin
            self.values = _values(lib)
        finally:
            if started and not done:
                # The library may still read all of it: kept for good.
                _held_forever.append((self, abort_event, done_event))
            else:
                abort_event.close()
                done_event.close()


def _rows_of(readings) -> Tuple[np.ndarray, Optional[np.ndarray], Optional[Readings]]:
    if isinstance(readings, (str, bytes, os.PathLike)):
        readings = read_readings(readings)
    if isinstance(readings, Readings):
        return _arrays.readings_array(readings), readings.lines, readings
    return _arrays.readings_array(readings), None, None


def calibrate(readings, probe: StartingBall = None, sphere: StartingBall = None,
              target: float = 0.005, form: str = "array", probe_log=None,
              sphere_log=None, stop: Optional[threading.Event] = None) -> CalibrationResult:
    """Runs one calibration, judges it with the calibration check and returns
    its CalibrationResult: use the result only when ``accepted``.

    readings: a path of a readings file, what read_readings() returned, or an
    (n, 6) array (or rows) of X, Y, Z and three angles. probe, sphere: the
    starting (x, y, z, r), or the radius r alone (a number), as
    ``verrin calibrate --probe`` takes them; by default the file's "# probe" /
    "# sphere" header. A radius alone keeps the file's starting centre; with
    no centre known both come from the check's joint solve. form "array"
    calibrates from double precision readings (KovaVerrinCalibrate), "list"
    from single precision ones (KovaSphereCalibrate). probe_log, sphere_log:
    names of the models' log files, none by default; a name longer than 255
    bytes (encoded) or holding a NUL is refused, as the library would cut it.
    stop: a threading.Event another thread may set to end the calibration as
    Ctrl-C does.

    Safe to call from many threads: the calls run one at a time, each waiting
    for those before it (input is checked before the wait, so a refused call
    returns at once). Ctrl-C (KeyboardInterrupt) ends the calibration at the
    end of its current pass; the result then says aborted. Raises FileNotFoundError for a missing
    file, ReadingsError for a bad one, ValueError for bad input (a value that
    is not a finite number, one beyond +-1e5) and RuntimeError when the
    library refuses to start.
    """
    probe_log = _log_name(probe_log, "probe_log")
    sphere_log = _log_name(sphere_log, "sphere_log")
    if form not in ("array", "list"):
        raise ValueError(f'form must be "array" or "list", not {form!r}')
    rows, lines, from_file = _rows_of(readings)
    path = from_file.path if from_file is not None else None
    probe_radius, start_probe = _starting_ball(probe, "probe", getattr(from_file, "probe", None))
    sphere_radius, start_sphere = _starting_ball(sphere, "sphere",
                                                 getattr(from_file, "sphere", None))
    if probe_radius is None:
        raise ValueError("no starting probe offset and ball radius: give probe=(x, y, z, r), the "
                         "radius probe=r, or a line '# probe X Y Z R' in the file")
    if sphere_radius is None:
        raise ValueError("no starting sphere centre and radius: give sphere=(x, y, z, r), the "
                         "radius sphere=r, or a line '# sphere X Y Z R' in the file")
    try:
        target = float(target)
    except (TypeError, ValueError):
        raise ValueError(f"target must be a positive number, not {target!r}") from None
    if not (math.isfinite(target) and target > 0.0):
        raise ValueError(f"target must be a positive number, not {target}")
    in_file = len(rows)
    if in_file < MIN_READINGS:
        raise ValueError(f"{in_file} reading{'' if in_file == 1 else 's'}; a calibration needs at "
                         f"least {MIN_READINGS}: every probe solve starts from a closed-form "
                         "sphere fit, which needs five")
    if lines is None:
        lines = np.zeros(in_file, dtype=int)
    warnings = []
    if in_file > MAX_READINGS:
        where = path if path is not None else "the readings"
        last = int(lines[MAX_READINGS - 1])
        warnings.append(f"{where} has {in_file} readings; the library uses at most "
                        f"{MAX_READINGS}, so the calibration runs on the first {MAX_READINGS}"
                        + (f" (up to line {last})" if last > 0 else ""))
        rows = rows[:MAX_READINGS]
        lines = lines[:MAX_READINGS]
    used = len(rows)

    from_check = False
    if start_probe is None or start_sphere is None:
        found = _starting_values(rows, probe_radius, sphere_radius)
        if found is None:
            raise ValueError("no starting values given and none found from the readings: give "
                             "probe=(x, y, z, r) and sphere=(x, y, z, r)")
        start_probe = start_probe or found[0]
        start_sphere = start_sphere or found[1]
        from_check = True
    if form == "list":
        beyond = np.abs(rows) > np.finfo(np.float32).max
        if beyond.any():
            row = int(np.argwhere(beyond)[0][0])
            raise ValueError(f"reading {row} (0-based) cannot be passed as single precision; "
                             'use form="array"')

    run = _Run(_get_library(), rows, lines, form, start_probe, start_sphere, target, probe_log,
               sphere_log)
    if stop is not None and stop.is_set():
        run.abort_requested = True
    try:
        # A thread of the low-level module: Thread.start waits on an Event,
        # which a KeyboardInterrupt could leave locked.
        _thread.start_new_thread(run.execute, ())
        _wait(run, stop)
    except BaseException:
        # Interrupted before the wait could take it: the run stops on its own.
        run.abort_requested = True
        raise
    if run.error is not None:
        raise run.error
    offset, centre, probe_fit, sphere_fit = run.values
    fitted_probe = Ball(*offset, start_probe.r)
    fitted_sphere = Ball(*centre, start_sphere.r)
    two_sigma = probe_fit.two_sigma
    check = _check(rows, fitted_probe, fitted_sphere, two_sigma, target,
                   run.seconds >= SHORTEST_SOLVE_TIME_LIMIT_SECONDS, lines)
    return CalibrationResult(
        file=path, form=form, readings_in_file=in_file, readings_used=used, target=target,
        aborted=run.abort_requested, seconds=run.seconds, probe=fitted_probe,
        sphere=fitted_sphere, probe_fit=probe_fit, sphere_fit=sphere_fit,
        start_probe=start_probe, start_sphere=start_sphere, check=check,
        start_from_check=from_check,
        truth_probe=getattr(from_file, "truth_probe", None),
        truth_sphere=getattr(from_file, "truth_sphere", None),
        warnings=warnings, lines=np.asarray(lines, dtype=int))


def _wait(run: _Run, stop: Optional[threading.Event]) -> None:
    """Waits for the run; each Ctrl-C, and stop once set, asks it to stop at
    the end of its pass. Sleeps only: nothing here holds a lock that an
    interrupt could leave held."""
    delay = _FIRST_LOOK_SECONDS
    while True:
        try:
            while not run.complete:
                if stop is not None and stop.is_set():
                    run.abort_requested = True
                time.sleep(delay)
                delay = min(delay * 2.0, _POLL_SECONDS)
            return
        except KeyboardInterrupt:
            run.abort_requested = True


@atexit.register
def _stop_runs_in_flight() -> None:
    """At the interpreter's exit, runs a caller left (interrupted before it
    could wait) are stopped and waited for, so that the library's worker does
    not outlive what it reads."""
    for run in list(_in_flight):
        run.abort_requested = True
    for run in list(_in_flight):
        for _ in range(int(60.0 / _POLL_SECONDS)):
            if run.complete:
                break
            time.sleep(_POLL_SECONDS)
