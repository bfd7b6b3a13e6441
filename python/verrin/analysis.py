"""The analysis library (verrin_analysis.h) with numpy arrays in and out: the
calibration check, the cone-seat procedures (pivot calibration, articulation
test), the conversion of poses from other systems and the guard-band
decision against a limit.

Readings are (n, 6) arrays of X, Y, Z and the three z-x-z angles in degrees
(or anything numpy turns into one, or what read_readings returned); lengths
are in the readings' unit, mm for arm data. A value that is not a finite
number, or one beyond +-1e5, raises ValueError before the library sees it.
"""

from __future__ import annotations

import ctypes
import dataclasses
import enum
import math
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _arrays, _library
from .readings import Ball, Readings, analysis_library, finite_number

__all__ = ["ArticulationResult", "CheckResult", "Conformity", "ConvertedPoses", "Coverage",
           "PivotResult", "PoseError", "articulation_test", "check_calibration",
           "convert_poses", "decide_conformity", "pivot", "rotation_to_zxz", "starting_values"]


def _vec(values) -> np.ndarray:
    return np.array(list(values), dtype=np.float64)


def _reason_codes(reasons: int, code) -> Tuple[str, ...]:
    """The codes of the bits set in reasons, lowest bit first. Every bit is
    asked of the library, so that a reason newer than the module is named."""
    return tuple(code(1 << bit).decode() for bit in range(32) if reasons & (1 << bit))


# ---- The calibration check -------------------------------------------------

@dataclasses.dataclass(frozen=True, eq=False)
class Coverage:
    """How well the touches cover the sphere and how much the probe turned."""

    direction_scatter: float  # 1/3 for touches all round, 0 on one circle
    largest_empty_cone: float  # degrees; 90 or more: all touches from one side
    orientation_spread: float  # degrees RMS


@dataclasses.dataclass(frozen=True, eq=False)
class CheckResult:
    """The calibration check's judgement of one calibration (VerrinCheckResult).

    ``good`` is the verdict; ``reasons`` the codes of every reason for a poor
    one ("too-few-readings", ...). Standard errors and the covariance are
    those of the joint least-squares optimum (NaN where the readings cannot
    tell them); ``probe_expanded_uncertainty`` is k = 2 along the offset's
    worst direction. The order of the covariance is probe X, Y, Z, sphere X,
    Y, Z."""

    good: bool
    reason_bits: int
    reasons: Tuple[str, ...]
    readings: int
    degrees_of_freedom: int
    minimum_readings: int
    rms: float
    optimum_found: bool
    optimum_probe: np.ndarray
    optimum_sphere: np.ndarray
    optimum_rms: float
    distance_from_optimum: float
    distance_standard_errors: float
    covariance: np.ndarray
    probe_standard_error: np.ndarray
    sphere_standard_error: np.ndarray
    probe_expanded_uncertainty: float
    condition_number: float
    coverage: Coverage
    residual_median: float
    residual_spread: float
    outlier_threshold: float
    outlier_count: int
    outlier_index: np.ndarray  # 0-based reading indices, at most 500
    outlier_residual: np.ndarray
    outlier_lines: np.ndarray  # the file line of each outlier, 0 without a file
    # The figures behind the verdict (1.2): the noise of one touch judged by,
    # its floor, the target over it, and how the library's answer stands to
    # the optimum ("agrees", "away", "diverged", "unjudged").
    noise: float = math.nan
    noise_floor: float = math.nan
    target_to_noise: float = math.nan
    library_answer: str = "unjudged"

    @property
    def verdict(self) -> str:
        """"good" or "poor"."""
        return "good" if self.good else "poor"

    @classmethod
    def _of(cls, r, lines: Optional[Sequence[int]], findings=None) -> "CheckResult":
        listed = min(r.outlierCount, _library.CHECK_MAX_OUTLIERS)
        index = np.array(r.outlierIndex[:listed], dtype=int)
        known = list(lines) if lines is not None else []
        outlier_lines = np.array([known[i] if 0 <= i < len(known) else 0 for i in index],
                                 dtype=int)
        library = analysis_library()
        return cls(
            good=bool(r.good), reason_bits=r.reasons,
            reasons=_reason_codes(r.reasons, library.VerrinCheckReasonCode),
            readings=r.readings, degrees_of_freedom=r.degreesOfFreedom,
            minimum_readings=r.minimumReadings, rms=r.rms, optimum_found=bool(r.optimumFound),
            optimum_probe=_vec(r.optimumProbe), optimum_sphere=_vec(r.optimumSphere),
            optimum_rms=r.optimumRms, distance_from_optimum=r.distanceFromOptimum,
            distance_standard_errors=r.distanceStandardErrors,
            covariance=_vec(r.covariance).reshape(6, 6),
            probe_standard_error=_vec(r.probeStandardError),
            sphere_standard_error=_vec(r.sphereStandardError),
            probe_expanded_uncertainty=r.probeExpandedUncertainty,
            condition_number=r.conditionNumber,
            coverage=Coverage(r.coverage.directionScatter, r.coverage.largestEmptyCone,
                              r.coverage.orientationSpread),
            residual_median=r.residualMedian, residual_spread=r.residualSpread,
            outlier_threshold=r.outlierThreshold, outlier_count=r.outlierCount,
            outlier_index=index, outlier_residual=_vec(r.outlierResidual[:listed]),
            outlier_lines=outlier_lines,
            **({} if findings is None else dict(
                noise=findings.noise, noise_floor=findings.noiseFloor,
                target_to_noise=findings.targetToNoise,
                library_answer=_library.CHECK_ANSWER_CODES.get(findings.answer, "unjudged"))))

    def as_dict(self) -> dict:
        """The "check" object of ``verrin calibrate --json``, with the same names."""
        def xyz(v):
            return {"x": float(v[0]), "y": float(v[1]), "z": float(v[2])}
        return {
            "verdict": self.verdict,
            "reasons": list(self.reasons),
            "degreesOfFreedom": self.degrees_of_freedom,
            "minimumReadings": self.minimum_readings,
            "rms": self.rms,
            "probeStandardError": xyz(self.probe_standard_error),
            "sphereStandardError": xyz(self.sphere_standard_error),
            "probeExpandedUncertainty": self.probe_expanded_uncertainty,
            "conditionNumber": self.condition_number,
            "optimum": {"found": self.optimum_found, "probe": xyz(self.optimum_probe),
                        "sphere": xyz(self.optimum_sphere), "rms": self.optimum_rms},
            "distanceFromOptimum": {"mm": self.distance_from_optimum,
                                    "standardErrors": self.distance_standard_errors},
            "coverage": {"directionScatter": self.coverage.direction_scatter,
                         "largestEmptyConeDegrees": self.coverage.largest_empty_cone,
                         "orientationSpreadDegrees": self.coverage.orientation_spread},
            "outlierThreshold": self.outlier_threshold,
            "residualMedian": self.residual_median,
            "residualSpread": self.residual_spread,
            # Counted from 1, as the command's text counts them.
            "outliers": [{"reading": int(i) + 1, "line": int(n), "residual": float(v)}
                         for i, n, v in zip(self.outlier_index, self.outlier_lines,
                                            self.outlier_residual)],
            "noise": self.noise,
            "noiseFloor": self.noise_floor,
            "targetToNoise": self.target_to_noise,
            "libraryAnswer": self.library_answer,
        }


def check_calibration(readings, probe, sphere, probe_two_sigma: float, target: float,
                      time_limit_reached: bool = False,
                      lines: Optional[Sequence[int]] = None) -> CheckResult:
    """Judges a finished calibration (VerrinCheckCalibration).

    readings: those the calibration used. probe, sphere: the library's
    fitted (x, y, z, r), the radius being the probe ball's and the sphere's.
    probe_two_sigma: the library's (-1 for a failed solve). lines: the file
    line of each reading, to name the outliers by (0 without)."""
    array = _arrays.readings_array(readings)
    probe = _arrays.vector(probe, 4, "probe", positive_last=True)
    sphere = _arrays.vector(sphere, 4, "sphere", positive_last=True)
    two_sigma = float(probe_two_sigma)
    if math.isinf(two_sigma):
        raise ValueError(f"probe_two_sigma must be a number, not {two_sigma}")
    target = finite_number(target, "target")
    if lines is None and isinstance(readings, Readings):
        lines = readings.line_numbers
    return _check(array, probe, sphere, two_sigma, target, time_limit_reached, lines)


def _check(array: np.ndarray, probe, sphere, two_sigma: float, target: float,
           time_limit_reached: bool, lines) -> CheckResult:
    """The check on arrays already judged usable."""
    buffer = _arrays.records(array)
    request = _library.CheckInput()
    request.readings = buffer
    request.count = len(array)
    request.probeRadius = probe[3]
    request.sphereRadius = sphere[3]
    for k in range(3):
        request.probe[k] = probe[k]
        request.sphere[k] = sphere[k]
    request.probeTwoSigma = two_sigma
    request.target = target
    request.timeLimitReached = 1 if time_limit_reached else 0
    result = _library.CheckResult()
    options = _library.CheckOptions(0.0)
    findings = _library.CheckFindings()
    analysis_library().VerrinCheckCalibrationWithOptions(
        ctypes.byref(request), ctypes.byref(options), ctypes.byref(result),
        ctypes.byref(findings))
    return CheckResult._of(result, lines, findings)


def starting_values(readings, probe_radius: float,
                    sphere_radius: float) -> Optional[Tuple[Ball, Ball]]:
    """Starting values for a calibration from radii alone: the check's joint
    least-squares optimum from a coarse start along the last link's Z axis
    (VerrinCheckStartingValues), as (probe, sphere) Balls, or None when none
    was found."""
    array = _arrays.readings_array(readings)
    probe_radius = _arrays.radius(probe_radius, "probe_radius")
    sphere_radius = _arrays.radius(sphere_radius, "sphere_radius")
    return _starting_values(array, probe_radius, sphere_radius)


def _starting_values(array, probe_radius, sphere_radius):
    offset = (ctypes.c_double * 3)()
    centre = (ctypes.c_double * 3)()
    found = analysis_library().VerrinCheckStartingValues(
        _arrays.records(array), len(array), probe_radius, sphere_radius, offset, centre)
    if not found:
        return None
    return Ball(*offset, probe_radius), Ball(*centre, sphere_radius)


# ---- Cone seat: pivot calibration and articulation test ---------------------

def _per_reading(records_count: int):
    return (_library.ConeSeatReading * max(records_count, 1))()


def _deviations(per, count):
    deviation = np.array([per[i].deviation for i in range(count)], dtype=np.float64)
    used = np.array([bool(per[i].used) for i in range(count)], dtype=bool)
    outlier = np.array([bool(per[i].outlier) for i in range(count)], dtype=bool)
    return deviation, used, outlier


@dataclasses.dataclass(frozen=True, eq=False)
class ConeSeatDecision:
    """The figure of a cone-seat result against a limit by the guard band
    (VerrinPivotDecide, VerrinArticulationDecide): the pivot's ``rms`` or the
    articulation test's ``two_rms``, its expanded uncertainty U (k = 2, from
    the figure's degrees of freedom), and the decision. A recording with any
    reason never conforms."""

    decision: "Conformity"
    figure: float
    expanded_uncertainty: float
    degrees_of_freedom: int
    limit: Optional[float]

    @classmethod
    def _of(cls, d) -> "ConeSeatDecision":
        return cls(decision=Conformity(d.decision), figure=d.figure,
                   expanded_uncertainty=d.expandedUncertainty,
                   degrees_of_freedom=d.degreesOfFreedom,
                   limit=None if math.isnan(d.limit) else d.limit)


def _limit(limit: Optional[float]) -> float:
    if limit is None:
        return math.nan
    limit = finite_number(limit, "limit")
    if not limit > 0.0:
        raise ValueError(f"limit must be a positive number, not {limit}")
    return limit


def _decide(function, result, limit: float) -> ConeSeatDecision:
    decision = _library.ConeSeatDecision()
    if not function(ctypes.byref(result), limit, ctypes.byref(decision)):
        raise ValueError("the decision refused its input")
    return ConeSeatDecision._of(decision)


@dataclasses.dataclass(frozen=True, eq=False)
class PivotResult:
    """A pivot calibration (VerrinPivotSolve): the probe offset in the last
    link's frame and the seat point in the arm's, with the verdict.

    Per reading (arrays of the readings' length): ``deviation`` from the
    seat, ``used`` (solved on), ``outlier`` (beyond ``outlier_threshold``)."""

    good: bool
    reason_bits: int
    reasons: Tuple[str, ...]
    readings: int
    used_count: int
    solved: bool
    rank: int
    probe: np.ndarray
    seat: np.ndarray
    rms: float
    rms_components: float
    max_deviation: float
    max_deviation_index: int
    singular_values: np.ndarray
    condition_number: float
    probe_standard_error: np.ndarray
    seat_standard_error: np.ndarray
    outlier_threshold: float
    outlier_count: int
    robust: bool
    ransac_threshold: float
    ransac_trials: int
    kept_count: int
    dropped_count: int
    deviation: np.ndarray
    used: np.ndarray
    outlier: np.ndarray
    decision: Optional[ConeSeatDecision] = None  # against the limit; figures only without one

    @property
    def verdict(self) -> str:
        # As verrin pivot: a sound recording is not called good, only
        # decided against a limit when one was given.
        return "no-limit" if self.good else "poor"


def pivot(readings, robust: bool = False, threshold: float = 0.25,
          seed: int = 14, limit: Optional[float] = None) -> PivotResult:
    """Pivot calibration: the offset p and the seat point c that make
    R_i p + t_i = c for every reading held in one seat, by least squares,
    with RANSAC over sets of three readings first when robust (a reading
    agrees within threshold of a trial seat; the same seed keeps the same
    readings). limit (mm, as ``verrin pivot --limit``): the RMS distance
    from the seat with its U is decided against it in ``decision``."""
    array = _arrays.readings_array(readings)
    limit_value = _limit(limit)
    options = _library.PivotOptions()
    library = analysis_library()
    library.VerrinPivotDefaultOptions(ctypes.byref(options))
    options.robust = 1 if robust else 0
    if robust:
        threshold = finite_number(threshold, "threshold")
        if not threshold > 0.0:
            raise ValueError(f"threshold must be a positive number, not {threshold}")
        options.threshold = threshold
    seed = int(seed)
    if not 0 <= seed <= 0xFFFFFFFF:
        raise ValueError(f"seed must be an unsigned 32-bit number, not {seed}")
    options.seed = seed
    count = len(array)
    per = _per_reading(count)
    result = _library.PivotResult()
    if not library.VerrinPivotSolve(_arrays.records(array), count, ctypes.byref(options),
                                    ctypes.byref(result), per):
        raise ValueError("the pivot solve refused its input")
    deviation, used, outlier = _deviations(per, count)
    return PivotResult(
        good=bool(result.good), reason_bits=result.reasons,
        reasons=_reason_codes(result.reasons, library.VerrinConeSeatReasonCode),
        readings=result.readings, used_count=result.used, solved=bool(result.solved),
        rank=result.rank, probe=_vec(result.probe), seat=_vec(result.seat), rms=result.rms,
        rms_components=result.rmsComponents, max_deviation=result.maxDeviation,
        max_deviation_index=result.maxDeviationIndex,
        singular_values=_vec(result.singularValues), condition_number=result.conditionNumber,
        probe_standard_error=_vec(result.probeStandardError),
        seat_standard_error=_vec(result.seatStandardError),
        outlier_threshold=result.outlierThreshold, outlier_count=result.outlierCount,
        robust=bool(result.robust), ransac_threshold=result.ransacThreshold,
        ransac_trials=result.ransacTrials, kept_count=result.keptCount,
        dropped_count=result.droppedCount, deviation=deviation, used=used, outlier=outlier,
        decision=_decide(library.VerrinPivotDecide, result, limit_value))


@dataclasses.dataclass(frozen=True, eq=False)
class ArticulationResult:
    """A single-point articulation test (VerrinArticulationTest): how far the
    ball centres R_i p + t_i of readings in one seat scatter about their mean
    for a known offset p. ``deviation`` and ``outlier`` are per reading."""

    good: bool
    reason_bits: int
    reasons: Tuple[str, ...]
    readings: int
    probe: np.ndarray
    mean: np.ndarray
    max_deviation: float
    max_deviation_index: int
    two_rms: float
    range: np.ndarray
    outlier_threshold: float
    outlier_count: int
    deviation: np.ndarray
    outlier: np.ndarray
    decision: Optional[ConeSeatDecision] = None  # against the limit; figures only without one

    @property
    def verdict(self) -> str:
        # As verrin articulation.
        return "no-limit" if self.good else "poor"


def articulation_test(readings, probe, limit: Optional[float] = None) -> ArticulationResult:
    """The articulation test of readings taken in one seat for the offset
    probe (x, y, z; a fourth value, the radius, is ignored). limit (mm, as
    ``verrin articulation --limit``): 2 x RMS with its U is decided against
    it in ``decision``."""
    array = _arrays.readings_array(readings)
    limit_value = _limit(limit)
    values = list(probe)
    offset = _arrays.vector(values[:3] if len(values) == 4 else values, 3, "probe")
    count = len(array)
    per = _per_reading(count)
    result = _library.ArticulationResult()
    library = analysis_library()
    if not library.VerrinArticulationTest(_arrays.records(array), count,
                                          _arrays.doubles(offset), ctypes.byref(result), per):
        raise ValueError("the articulation test refused its input")
    deviation, _, outlier = _deviations(per, count)
    return ArticulationResult(
        good=bool(result.good), reason_bits=result.reasons,
        reasons=_reason_codes(result.reasons, library.VerrinConeSeatReasonCode),
        readings=result.readings, probe=_vec(result.probe), mean=_vec(result.mean),
        max_deviation=result.maxDeviation, max_deviation_index=result.maxDeviationIndex,
        two_rms=result.twoRms, range=_vec(result.range),
        outlier_threshold=result.outlierThreshold, outlier_count=result.outlierCount,
        deviation=deviation, outlier=outlier,
        decision=_decide(library.VerrinArticulationDecide, result, limit_value))


# ---- Pose conversion ---------------------------------------------------------

class PoseError(ValueError):
    """Poses with bad lines: ``errors`` holds (line, reason) pairs, line
    counted from 1 (a row of an array is line index + 1)."""

    def __init__(self, errors: Sequence[Tuple[int, str]]):
        self.errors: List[Tuple[int, str]] = list(errors)
        super().__init__("\n".join(f"line {line}: {reason}" for line, reason in self.errors))


@dataclasses.dataclass(frozen=True, eq=False)
class ConvertedPoses:
    """Readings converted from poses: an (n, 6) array and the line of each."""

    readings: np.ndarray
    lines: np.ndarray


_POSE_FORMATS = {"matrix": (_library.POSE_MATRIX, 16), "quaternion": (_library.POSE_QUATERNION, 7)}


def convert_poses(poses: Union[str, bytes, np.ndarray, Sequence], format: str = "matrix"
                  ) -> ConvertedPoses:
    """Converts poses into readings X, Y, Z and z-x-z angles (VerrinConvertPoses).

    format "matrix": 16 numbers a pose, a 4 x 4 matrix row by row (an array of
    shape (n, 16) or (n, 4, 4)); "quaternion": x y z qx qy qz qw (shape (n, 7)).
    poses: the text of a file (one pose a line) or an array. Raises PoseError
    for poses that are not rotations (or bad lines of the text)."""
    if format not in _POSE_FORMATS:
        raise ValueError(f'format must be "matrix" or "quaternion", not {format!r}')
    code, width = _POSE_FORMATS[format]
    if isinstance(poses, str):
        data = poses.encode("utf-8")
    elif isinstance(poses, (bytes, bytearray)):
        data = bytes(poses)
    else:
        try:
            array = np.array(poses, dtype=np.float64)
        except (TypeError, ValueError):
            raise ValueError(f"poses: expected rows of {width} numbers") from None
        array = array.reshape(len(array), -1) if array.size else array.reshape(0, width)
        if array.ndim != 2 or array.shape[1] != width:
            raise ValueError(f"poses: each {format} pose needs {width} numbers, not shape "
                             f"{np.shape(poses)}")
        if not np.isfinite(array).all():
            row = int(np.argwhere(~np.isfinite(array))[0][0])
            raise ValueError(f"poses: pose {row} (0-based) holds a value that is not finite")
        # repr is the shortest text that reads back to the same double.
        data = "".join(" ".join(repr(float(v)) for v in row) + "\n" for row in array).encode()
    library = analysis_library()
    out = _library.PoseConversion()
    if not library.VerrinConvertPoses(data, len(data), code, ctypes.byref(out)):
        raise MemoryError("the pose conversion could not take the text")
    count, errors = out.readingCount, out.errorCount
    readings = np.zeros((max(count, 1), 6), dtype=np.float64)
    lines = np.zeros(max(count, 1), dtype=np.intc)
    kept = (_library.PoseError * max(errors, 1))()
    out.readings = readings.ctypes.data_as(ctypes.POINTER(_library.ReadingRecord))
    out.lines = lines.ctypes.data_as(ctypes.POINTER(ctypes.c_int))
    out.errors = kept
    out.readingCapacity = count
    out.errorCapacity = errors
    if not library.VerrinConvertPoses(data, len(data), code, ctypes.byref(out)):
        raise MemoryError("the pose conversion could not take the text")
    if out.errorCount:
        raise PoseError([(kept[i].line, kept[i].reason.decode("utf-8", "replace"))
                         for i in range(min(out.errorCount, errors))])
    return ConvertedPoses(readings[:count].copy(), lines[:count].astype(int))


def rotation_to_zxz(rotation) -> np.ndarray:
    """The z-x-z angles in degrees of a 3 x 3 rotation (as the conversion
    gives them): R = Rz(a) Rx(b) Rz(c), b in [0, 180]."""
    values = _arrays.vector(rotation, 9, "rotation")
    angles = (ctypes.c_double * 3)()
    if not analysis_library().VerrinRotationToZxzAngles(_arrays.doubles(values), angles):
        raise ValueError("rotation: the values must be finite")
    return _vec(angles)


# ---- Decision against a limit -------------------------------------------------

class Conformity(enum.IntEnum):
    """A guard-band decision (ISO 14253-1) of a figure with its expanded
    uncertainty U against a limit."""

    NO_LIMIT = 0  # no limit given: nothing decided
    CONFORMS = 1  # figure + U <= limit
    DOES_NOT_CONFORM = 2  # figure - U > limit
    UNDECIDED = 3  # in between, or a figure or U that cannot be used

    @property
    def text(self) -> str:
        return analysis_library().VerrinConformityText(int(self)).decode()


def decide_conformity(figure: float, expanded_uncertainty: float,
                      limit: Optional[float]) -> Conformity:
    """VerrinDecideConformity: a figure that is not finite, or a U that is
    negative or NaN, is undecided (never conforms); limit None, NaN, infinite
    or not positive is no limit."""
    limit = math.nan if limit is None else float(limit)
    return Conformity(analysis_library().VerrinDecideConformity(
        float(figure), float(expanded_uncertainty), limit))

# The calibration's uncertainty budget is for the analysis library's later
# additions: wrap it here, beside the functions it extends.
