"""The uncertainty of a calibration (VerrinUncertaintyEvaluate of the analysis
library) with numpy arrays out: the budget by the law of propagation (largest
contribution to the offset first), the adaptive Monte Carlo of GUM
supplements 1 and 2 with the 95 % coverage ellipsoids and shortest 95 %
intervals, the validation of the linearised figures, the leave-one-out
prediction errors and the decision against a tolerance.

    result = verrin.calibrate("readings.csv", target=0.05)
    u = verrin.calibration_uncertainty(result, verrin.read_readings("readings.csv"),
                                       tolerance=0.05)
    print(u.expanded_uncertainty, u.budget[0].name, u.fit_for_purpose)

The figures are those of ``verrin calibrate --uncertainty --json`` on the same
readings, options and seed, to the bit. Ctrl-C during the Monte Carlo (on the
main thread, with Python's own SIGINT handler in place) stops it within a
chunk of trials and raises KeyboardInterrupt: no partial figures are returned.
"""

from __future__ import annotations

import ctypes
import dataclasses
import math
import signal
import threading
from typing import Optional, Sequence, Tuple

import numpy as np

from . import _arrays, _library
from .analysis import Conformity, _reason_codes
from .readings import Ball, Readings, analysis_library, finite_number

__all__ = ["Contribution", "Region", "UncertaintyResult", "calibration_uncertainty",
           "uncertainty"]

_d = ctypes.c_double
_i = ctypes.c_int
_u = ctypes.c_uint

SOURCE_COUNT = 6
GIVEN_ARM_SIGMA = 0x0001
GIVEN_SPHERE_DIAMETER = 0x0002
GIVEN_PROBE_DIAMETER = 0x0004
GIVEN_TEMPERATURE = 0x0008
GIVEN_TOLERANCE = 0x0010
PARTIAL = 0x0080
# The C defaults (VerrinUncertaintyDefaultOptions), as the keyword arguments'.
DEFAULT_SEED = 1
DEFAULT_TEMPERATURE_U = 1.0
DEFAULT_EXPANSION = 11.5e-6
DEFAULT_EXPANSION_U = 1.0e-6
DEFAULT_RELATIVE_TOLERANCE = 0.05
DEFAULT_BATCH = 10000
DEFAULT_MAXIMUM = 200000

_Options = _library._record("UncertaintyOptions", [
    ("given", _u), ("trials", _i), ("armSigma", _d), ("sphereDiameter", _d),
    ("sphereDiameterU", _d), ("probeDiameterU", _d), ("temperature", _d), ("temperatureU", _d),
    ("expansion", _d), ("expansionU", _d), ("tolerance", _d), ("relativeTolerance", _d),
    ("seed", _u), ("threads", _i), ("batchSize", _i), ("maximumTrials", _i)])
_Input = _library._record("UncertaintyInput", [
    ("readings", ctypes.POINTER(_library.ReadingRecord)), ("count", _i), ("reserved", _i),
    ("probeRadius", _d), ("sphereRadius", _d), ("probe", _d * 3), ("sphere", _d * 3)])
_Region = _library._record("UncertaintyRegion", [
    ("centre", _d * 3), ("standardUncertainty", _d * 3), ("covariance", _d * 9),
    ("expandedUncertainty", _d), ("coverageFactor", _d), ("semiAxes", _d * 3), ("axes", _d * 9),
    ("low", _d * 3), ("high", _d * 3)])
_Source = _library._record("UncertaintySource", [
    ("source", _i), ("typeA", _i), ("standardUncertainty", _d), ("degreesOfFreedom", _d),
    ("probe", _d), ("sphere", _d), ("probeComponents", _d * 3), ("sphereComponents", _d * 3)])
_LeaveOneOut = _library._record("LeaveOneOut", [("residual", _d), ("predicted", _d)])
_Result = _library._record("UncertaintyResult", [
    ("computed", _i), ("reasons", _u), ("readings", _i), ("degreesOfFreedom", _i),
    ("probe", _d * 3), ("sphere", _d * 3), ("sphereRadius", _d), ("sphereRadiusU", _d),
    ("probeRadiusU", _d), ("rms", _d), ("scatter", _d), ("readingUncertainty", _d),
    ("effectiveDegreesOfFreedom", _d), ("sourceCount", _i), ("monteCarloRun", _i),
    ("sources", _Source * SOURCE_COUNT), ("covariance", _d * 36),
    ("linearisedProbe", _Region), ("linearisedSphere", _Region),
    ("trials", _i), ("failedTrials", _i), ("batches", _i), ("adaptive", _i), ("stabilised", _i),
    ("threadsUsed", _i), ("probeTolerance", _d), ("sphereTolerance", _d),
    ("monteCarloProbe", _Region), ("monteCarloSphere", _Region),
    ("linearValid", _i), ("decision", _i), ("validationDifference", _d),
    ("validationTolerance", _d), ("fittedRadiusSum", _d), ("fittedRadiusSumU", _d),
    ("nominalRadiusSum", _d), ("nominalRadiusSumU", _d), ("leaveOneOutRms", _d),
    ("leaveOneOutMax", _d), ("leaveOneOutMaxIndex", _i), ("leaveOneOutCount", _i),
    ("tolerance", _d), ("figure", _d), ("figureU", _d), ("figureFromMonteCarlo", _i),
    ("reserved", _i)])
_CANCEL = ctypes.CFUNCTYPE(_i, ctypes.c_void_p)

_PROTOTYPES = {
    "VerrinUncertaintyDefaultOptions": (_i, [ctypes.POINTER(_Options)]),
    "VerrinUncertaintyEvaluate": (_i, [ctypes.POINTER(_Input), ctypes.POINTER(_Options),
                                       ctypes.POINTER(_Result), ctypes.POINTER(_LeaveOneOut),
                                       _CANCEL, ctypes.c_void_p]),
    "VerrinUncertaintyReasonCode": (ctypes.c_char_p, [_u]),
    "VerrinUncertaintySourceName": (ctypes.c_char_p, [_i]),
}

# The sources' codes and units, as the command's JSON names them.
_SOURCE_CODES = ("scatter", "arm", "sphere-diameter", "probe-diameter", "temperature",
                 "expansion")
_SOURCE_UNITS = ("mm", "mm", "mm", "mm", "K", "1/K")


def _library_with_prototypes():
    library = analysis_library()
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def _vec(values) -> np.ndarray:
    return np.array(list(values), dtype=np.float64)


@dataclasses.dataclass(frozen=True, eq=False)
class Region:
    """A 95 % region of three coordinates (the offset or the centre).

    ``semi_axes`` (largest first) and ``axes`` (row i the unit direction of
    semi-axis i) describe the coverage ellipsoid about ``centre``;
    ``intervals`` holds the shortest 95 % interval of each coordinate, a row
    (low, high) each; ``expanded_uncertainty`` is k = 2 times the standard
    deviation along the worst direction."""

    centre: np.ndarray
    standard_uncertainty: np.ndarray
    covariance: np.ndarray  # (3, 3)
    expanded_uncertainty: float
    coverage_factor: float
    semi_axes: np.ndarray
    axes: np.ndarray  # (3, 3), rows
    intervals: np.ndarray  # (3, 2)

    @classmethod
    def _of(cls, r) -> "Region":
        return cls(centre=_vec(r.centre), standard_uncertainty=_vec(r.standardUncertainty),
                   covariance=_vec(r.covariance).reshape(3, 3),
                   expanded_uncertainty=r.expandedUncertainty, coverage_factor=r.coverageFactor,
                   semi_axes=_vec(r.semiAxes), axes=_vec(r.axes).reshape(3, 3),
                   intervals=np.column_stack([_vec(r.low), _vec(r.high)]))

    def contains(self, point) -> bool:
        """Whether point (x, y, z) lies in the 95 % ellipsoid."""
        p = _arrays.vector(point, 3, "point")
        d = p - self.centre
        inverse = np.linalg.inv(self.covariance)
        return float(d @ inverse @ d) <= self.coverage_factor ** 2


@dataclasses.dataclass(frozen=True, eq=False)
class Contribution:
    """One source of the budget: the standard uncertainty of its input
    quantity (in ``unit``) and what it contributes to the offset and the
    centre along their worst directions and per coordinate."""

    source: str  # "scatter", "arm", "sphere-diameter", ...
    name: str  # "readings' scatter", ...
    type_a: bool  # evaluated from the readings, else stated
    standard_uncertainty: float
    unit: str
    degrees_of_freedom: float  # inf for a stated value
    probe: float
    sphere: float
    probe_components: np.ndarray
    sphere_components: np.ndarray


@dataclasses.dataclass(frozen=True, eq=False)
class UncertaintyResult:
    """The uncertainty of one calibration (VerrinUncertaintyResult).

    ``reasons`` names what could not be told ("uncertainty-not-linear",
    "monte-carlo-partial", ...). ``budget`` is largest contribution first.
    ``monte_carlo_probe`` and ``monte_carlo_sphere`` are None where the Monte
    Carlo did not run. ``decision`` is the guard-band decision of ``figure``
    (the largest semi-axis of the offset's 95 % ellipsoid, Monte Carlo's where
    it ran) with ``figure_u`` against ``tolerance``."""

    computed: bool
    reason_bits: int
    reasons: Tuple[str, ...]
    readings: int
    degrees_of_freedom: int
    probe: np.ndarray
    sphere: np.ndarray
    sphere_radius: float
    sphere_radius_u: float
    probe_radius_u: float
    rms: float
    scatter: float
    reading_uncertainty: float
    effective_degrees_of_freedom: float
    budget: Tuple[Contribution, ...]
    covariance: np.ndarray  # (6, 6): offset X Y Z, centre X Y Z
    linearised_probe: Region
    linearised_sphere: Region
    monte_carlo_probe: Optional[Region]
    monte_carlo_sphere: Optional[Region]
    trials: int
    failed_trials: int
    batches: int
    adaptive: bool
    stabilised: bool
    threads_used: int
    probe_tolerance: float
    sphere_tolerance: float
    linear_valid: Optional[bool]  # None: not validated
    validation_difference: float
    validation_tolerance: float
    fitted_radius_sum: float
    fitted_radius_sum_u: float
    nominal_radius_sum: float
    nominal_radius_sum_u: float
    residuals: np.ndarray  # per reading, at the optimum
    leave_one_out: np.ndarray  # per reading: its residual refitted without it
    leave_one_out_rms: float
    leave_one_out_max: float
    leave_one_out_max_index: int  # 0-based, -1 when not known
    tolerance: Optional[float]
    figure: float
    figure_u: float
    figure_from_monte_carlo: bool
    decision: Conformity
    lines: Optional[np.ndarray] = dataclasses.field(default=None, repr=False)
    # calibration_uncertainty(): whether the calibration itself was accepted
    # (target met, check good); None from uncertainty().
    calibration_accepted: Optional[bool] = None

    @property
    def partial(self) -> bool:
        """The Monte Carlo was stopped: its figures are of the trials done."""
        return bool(self.reason_bits & PARTIAL)

    @property
    def probe_region(self) -> Region:
        """The offset's region the decision is taken on: Monte Carlo's where
        it ran, else the linearised one."""
        return self.monte_carlo_probe if self.monte_carlo_probe is not None \
            else self.linearised_probe

    @property
    def expanded_uncertainty(self) -> float:
        """U of the offset, k = 2 along its worst direction (of probe_region)."""
        return self.probe_region.expanded_uncertainty

    @property
    def largest_contributor(self) -> Optional[Contribution]:
        return self.budget[0] if self.budget else None

    @property
    def fit_for_purpose(self) -> Optional[bool]:
        """True only when the decision conforms and, from
        calibration_uncertainty(), the calibration itself was accepted (the
        figures are those of the joint optimum: a calibration the check
        rejects, one away from that optimum say, is never fit for purpose,
        however small they are); None without a tolerance or when the Monte
        Carlo was stopped (nothing is decided then)."""
        if self.tolerance is None or self.partial:
            return None
        if self.calibration_accepted is False:
            return False
        return self.decision == Conformity.CONFORMS


def _positive(value, what: str) -> float:
    value = finite_number(value, what)
    if not value > 0.0:
        raise ValueError(f"{what} must be a number above 0, not {value}")
    return value


def _ball(values, what: str) -> np.ndarray:
    if isinstance(values, Ball):
        values = (values.x, values.y, values.z, values.r)
    return _arrays.vector(values, 4, what, positive_last=True)


def uncertainty(readings, probe, sphere, *, arm_sigma: Optional[float] = None,
                sphere_diameter: Optional[float] = None,
                sphere_diameter_u: Optional[float] = None,
                probe_diameter_u: Optional[float] = None,
                temperature: Optional[float] = None,
                temperature_u: float = DEFAULT_TEMPERATURE_U,
                expansion: float = DEFAULT_EXPANSION, expansion_u: float = DEFAULT_EXPANSION_U,
                tolerance: Optional[float] = None, seed: int = DEFAULT_SEED,
                trials: Optional[int] = None, monte_carlo: bool = True, threads: int = 0,
                relative_tolerance: float = DEFAULT_RELATIVE_TOLERANCE,
                batch_size: int = DEFAULT_BATCH, maximum_trials: int = DEFAULT_MAXIMUM,
                lines: Optional[Sequence[int]] = None) -> UncertaintyResult:
    """The uncertainty of a calibration on the readings it used.

    probe, sphere: (x, y, z, r) or Balls: the radii the calibration used and
    a point near the joint optimum (the check's ``optimum_probe`` and
    ``optimum_sphere``, as the command takes). The options are those of
    ``verrin calibrate`` (lengths in mm): arm_sigma (one standard deviation
    of a probed point), sphere_diameter with its expanded uncertainty
    sphere_diameter_u (k = 2, both or neither; its radius, corrected to the
    temperature, replaces sphere's), probe_diameter_u (k = 2), temperature
    (C) with temperature_u (K), expansion and expansion_u (1/K), tolerance
    (the largest expanded uncertainty of the offset accepted), seed, trials
    (None: adaptive; a fixed count of 1 to 10^7 otherwise), monte_carlo
    (False: the linearised figures only), threads (0: one per processor).
    A value that is not a finite number, or out of its range, raises
    ValueError before the library sees it."""
    array = _arrays.readings_array(readings)
    probe = _ball(probe, "probe")
    sphere = _ball(sphere, "sphere")
    if lines is None and isinstance(readings, Readings):
        lines = readings.line_numbers
    library = _library_with_prototypes()
    options = _Options()
    library.VerrinUncertaintyDefaultOptions(ctypes.byref(options))
    if arm_sigma is not None:
        options.given |= GIVEN_ARM_SIGMA
        options.armSigma = _positive(arm_sigma, "arm_sigma")
    if (sphere_diameter is None) != (sphere_diameter_u is None):
        raise ValueError("sphere_diameter and sphere_diameter_u go together: the certificate's "
                         "diameter and its expanded uncertainty")
    if sphere_diameter is not None:
        options.given |= GIVEN_SPHERE_DIAMETER
        options.sphereDiameter = _positive(sphere_diameter, "sphere_diameter")
        options.sphereDiameterU = _positive(sphere_diameter_u, "sphere_diameter_u")
    if probe_diameter_u is not None:
        options.given |= GIVEN_PROBE_DIAMETER
        options.probeDiameterU = _positive(probe_diameter_u, "probe_diameter_u")
    options.temperatureU = _positive(temperature_u, "temperature_u")
    options.expansion = finite_number(expansion, "expansion")
    if not -1e-3 <= options.expansion <= 1e-3:
        raise ValueError(f"expansion must be within -1e-3 to 1e-3 1/K, not {expansion}")
    options.expansionU = _positive(expansion_u, "expansion_u")
    if temperature is not None:
        options.given |= GIVEN_TEMPERATURE
        options.temperature = finite_number(temperature, "temperature")
        if not -273.15 <= options.temperature <= 1000.0:
            raise ValueError(f"temperature must be within -273.15 to 1000 C, not {temperature}")
    if tolerance is not None:
        options.given |= GIVEN_TOLERANCE
        options.tolerance = _positive(tolerance, "tolerance")
    seed = int(seed)
    if not 0 <= seed <= 0xFFFFFFFF:
        raise ValueError(f"seed must be an unsigned 32-bit number, not {seed}")
    options.seed = seed
    if not monte_carlo:
        options.trials = -1
    elif trials is not None:
        trials = int(trials)
        if not 1 <= trials <= 10_000_000:
            raise ValueError(f"trials must be within 1 to 10000000, not {trials}")
        options.trials = trials
    threads = int(threads)
    if not 0 <= threads <= 64:
        raise ValueError(f"threads must be within 0 (one per processor) to 64, not {threads}")
    options.threads = threads
    options.relativeTolerance = finite_number(relative_tolerance, "relative_tolerance")
    if not 0.001 <= options.relativeTolerance <= 0.5:
        raise ValueError(f"relative_tolerance must be within 0.001 to 0.5, not "
                         f"{relative_tolerance}")
    batch_size, maximum_trials = int(batch_size), int(maximum_trials)
    if batch_size < 100 or maximum_trials < batch_size:
        raise ValueError(f"batch_size must be at least 100 and maximum_trials at least one "
                         f"batch, not {batch_size} and {maximum_trials}")
    options.batchSize, options.maximumTrials = batch_size, maximum_trials

    count = len(array)
    request = _Input()
    buffer = _arrays.records(array)
    request.readings = buffer
    request.count = count
    request.probeRadius = probe[3]
    request.sphereRadius = sphere[3]
    for k in range(3):
        request.probe[k] = probe[k]
        request.sphere[k] = sphere[k]
    result = _Result()
    per = (_LeaveOneOut * max(count, 1))()
    with _StopOnInterrupt() as stop:
        done = library.VerrinUncertaintyEvaluate(ctypes.byref(request), ctypes.byref(options),
                                                 ctypes.byref(result), per, stop.poll, None)
    if not done:
        raise ValueError("the uncertainty refused its input")
    return _result_of(library, result, per, count, lines)


class _StopOnInterrupt:
    """While the library works: Ctrl-C is noted instead of raised, the
    library's poll (on this thread, between chunks of trials, where Python
    runs the signal's handler) then stops the Monte Carlo, and
    KeyboardInterrupt is raised once the library has returned. Only on the
    main thread with Python's default handler; elsewhere the poll never
    stops it."""

    def __init__(self):
        self.stopped = False
        self._previous = None
        self.poll = _CANCEL(lambda _context: 1 if self.stopped else 0)

    def _note(self, _signum, _frame):
        self.stopped = True

    def __enter__(self):
        if threading.current_thread() is threading.main_thread() and \
                signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            self._previous = signal.signal(signal.SIGINT, self._note)
        return self

    def __exit__(self, kind, value, traceback):
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
        if self.stopped and kind is None:
            raise KeyboardInterrupt("the uncertainty's Monte Carlo was stopped")
        return False


def calibration_uncertainty(result, readings, **options) -> UncertaintyResult:
    """The uncertainty of a CalibrationResult on the readings it used, as
    ``verrin calibrate --uncertainty`` works it out: from the check's optimum
    (the library's answer without one) at the run's radii. options: those of
    uncertainty(); arm_sigma, when not given, is none (as without
    ``--arm-sigma``). Its fit_for_purpose is False for a calibration that
    is not accepted, where the command's decision speaks of the uncertainty
    alone."""
    array = _arrays.readings_array(readings)
    used = min(len(array), result.readings_used)
    check = result.check
    if check.optimum_found:
        probe = (*check.optimum_probe, result.start_probe.r)
        sphere = (*check.optimum_sphere, result.start_sphere.r)
    else:
        probe = (result.probe.x, result.probe.y, result.probe.z, result.start_probe.r)
        sphere = (result.sphere.x, result.sphere.y, result.sphere.z, result.start_sphere.r)
    lines = options.pop("lines", None)
    if lines is None and result.lines is not None:
        lines = list(result.lines)
    u = uncertainty(array[:used], probe, sphere, lines=lines, **options)
    return dataclasses.replace(u, calibration_accepted=bool(result.accepted))


def _result_of(library, r, per, count: int, lines) -> UncertaintyResult:
    budget = []
    for k in range(min(r.sourceCount, SOURCE_COUNT)):
        s = r.sources[k]
        code = _SOURCE_CODES[s.source] if 0 <= s.source < SOURCE_COUNT else ""
        budget.append(Contribution(
            source=code, name=library.VerrinUncertaintySourceName(s.source).decode(),
            type_a=bool(s.typeA), standard_uncertainty=s.standardUncertainty,
            unit=_SOURCE_UNITS[s.source] if code else "",
            degrees_of_freedom=s.degreesOfFreedom, probe=s.probe, sphere=s.sphere,
            probe_components=_vec(s.probeComponents), sphere_components=_vec(s.sphereComponents)))
    monte_carlo = bool(r.monteCarloRun)
    tolerance = None if math.isnan(r.tolerance) else r.tolerance
    return UncertaintyResult(
        computed=bool(r.computed), reason_bits=r.reasons,
        reasons=_reason_codes(r.reasons, library.VerrinUncertaintyReasonCode),
        readings=r.readings, degrees_of_freedom=r.degreesOfFreedom, probe=_vec(r.probe),
        sphere=_vec(r.sphere), sphere_radius=r.sphereRadius, sphere_radius_u=r.sphereRadiusU,
        probe_radius_u=r.probeRadiusU, rms=r.rms, scatter=r.scatter,
        reading_uncertainty=r.readingUncertainty,
        effective_degrees_of_freedom=r.effectiveDegreesOfFreedom, budget=tuple(budget),
        covariance=_vec(r.covariance).reshape(6, 6),
        linearised_probe=Region._of(r.linearisedProbe),
        linearised_sphere=Region._of(r.linearisedSphere),
        monte_carlo_probe=Region._of(r.monteCarloProbe) if monte_carlo else None,
        monte_carlo_sphere=Region._of(r.monteCarloSphere) if monte_carlo else None,
        trials=r.trials, failed_trials=r.failedTrials, batches=r.batches,
        adaptive=bool(r.adaptive), stabilised=bool(r.stabilised), threads_used=r.threadsUsed,
        probe_tolerance=r.probeTolerance, sphere_tolerance=r.sphereTolerance,
        linear_valid=None if r.linearValid == -1 else bool(r.linearValid),
        validation_difference=r.validationDifference,
        validation_tolerance=r.validationTolerance, fitted_radius_sum=r.fittedRadiusSum,
        fitted_radius_sum_u=r.fittedRadiusSumU, nominal_radius_sum=r.nominalRadiusSum,
        nominal_radius_sum_u=r.nominalRadiusSumU,
        residuals=np.array([per[i].residual for i in range(count)], dtype=np.float64),
        leave_one_out=np.array([per[i].predicted for i in range(count)], dtype=np.float64),
        leave_one_out_rms=r.leaveOneOutRms, leave_one_out_max=r.leaveOneOutMax,
        leave_one_out_max_index=r.leaveOneOutMaxIndex, tolerance=tolerance, figure=r.figure,
        figure_u=r.figureU, figure_from_monte_carlo=bool(r.figureFromMonteCarlo),
        # A tolerance for figures that could not be worked out is undecided,
        # as the command shows it (the library leaves such a decision unset).
        decision=Conformity.UNDECIDED if r.decision == Conformity.NO_LIMIT and
        tolerance is not None else Conformity(r.decision),
        lines=None if lines is None else np.array(list(lines)[:count], dtype=int))
