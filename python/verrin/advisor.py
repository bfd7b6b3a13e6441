"""The touch advisor of the analysis library (VerrinAdvise): from the readings
taken so far, which of the sphere's 80 cells hold a touch, how complete the
coverage is, the expanded uncertainty U (k = 2) of the probe offset's error
predicted now and after each suggested touch (2 sigma sqrt(trace) of the
offset's covariance: the figure the stop rule holds against the target), the
offset ellipsoid's semi-axes, the next touches ranked best first, and whether
the stop rule holds.

    import verrin
    advice = verrin.advise("taken-so-far.csv", target=0.01)
    if not advice.stop:
        print(advice.missing, advice.suggestion_directions[0])

Readings are what the module's other calls take: a readings file's path, what
read_readings() returned, or an (n, 6) array of X, Y, Z and the three z-x-z
angles in degrees. Lengths are in the readings' unit, mm for arm data.
"""

from __future__ import annotations

import ctypes
import dataclasses
import math
import os
from typing import Optional, Sequence, Tuple

import numpy as np

from . import _arrays, _library
from .readings import Readings, analysis_library, read_readings

__all__ = ["Advice", "CELL_COUNT", "MAX_SUGGESTIONS", "TouchSuggestion", "advise",
           "cell_directions"]

CELL_COUNT = _library.ADVISOR_CELL_COUNT
MAX_SUGGESTIONS = _library.ADVISOR_MAX_SUGGESTIONS


def _vec(values) -> np.ndarray:
    return np.array(list(values), dtype=np.float64)


@dataclasses.dataclass(frozen=True, eq=False)
class TouchSuggestion:
    """One touch the advisor suggests (VerrinTouchSuggestion).

    ``direction``: unit vector from the sphere centre to the touch point in
    the arm's frame. ``lean``, ``azimuth``, ``roll`` (degrees): the probe's
    attitude for it. ``pose``: the last link's reading (X, Y, Z and three
    angles) that makes the touch at the current estimate, NaN without one.
    ``predicted_u``: the U of the offset's error once the touch is added,
    ``worst_axis_u`` the ellipsoid's largest semi-axis then, NaN without an
    estimate. ``opening``: a touch of the fixed opening sequence."""

    cell: int
    direction: np.ndarray
    lean: float
    azimuth: float
    roll: float
    pose: np.ndarray
    predicted_u: float
    worst_axis_u: float
    opening: bool


@dataclasses.dataclass(frozen=True, eq=False)
class Advice:
    """The advice on the readings so far (VerrinAdvice).

    ``stop``: the stop rule holds (``predicted_u``, the U of the offset's
    error, 2 sigma sqrt(trace), at or below the target, the check's coverage
    rule met, enough readings, no outlier). ``semi_axes``: the offset's k = 2
    ellipsoid, largest first (``worst_axis_u``, along ``worst_direction``).
    ``reasons``: the codes of what stands against stopping ("opening",
    "target-not-reached", ...).
    ``covered``: the touches in each of the 80 cells (``mask`` is it as
    booleans), ``reachable`` the cells the limits leave; ``completion`` the
    percent of the reachable faces touched. ``suggestions`` best first, and
    their directions, poses and U as arrays."""

    stop: bool
    reason_bits: int
    reasons: Tuple[str, ...]
    missing: str
    has_estimate: bool
    readings: int
    minimum_readings: int
    covered: np.ndarray
    reachable: np.ndarray
    covered_cells: int
    reachable_cells: int
    completion: float
    target_u: float
    sigma: float
    predicted_u: float
    worst_axis_u: float
    semi_axes: np.ndarray
    worst_direction: np.ndarray
    probe: np.ndarray
    sphere: np.ndarray
    outlier_count: int
    worst_outlier: Optional[int]  # 0-based reading index, None for none
    worst_outlier_line: Optional[int]  # its file line (index + 1 without a file)
    suggestions: Tuple[TouchSuggestion, ...]

    @property
    def mask(self) -> np.ndarray:
        """The cells holding at least one touch, an (80,) bool array."""
        return self.covered > 0

    @property
    def suggestion_directions(self) -> np.ndarray:
        """The suggested touches' directions, a (k, 3) array, best first."""
        return np.array([s.direction for s in self.suggestions], dtype=np.float64).reshape(-1, 3)

    @property
    def suggestion_poses(self) -> np.ndarray:
        """The suggested touches' poses, a (k, 6) array, best first."""
        return np.array([s.pose for s in self.suggestions], dtype=np.float64).reshape(-1, 6)

    @property
    def suggestion_u(self) -> np.ndarray:
        """The U predicted after each suggested touch, a (k,) array."""
        return np.array([s.predicted_u for s in self.suggestions], dtype=np.float64)

    def as_dict(self) -> dict:
        """The object of ``verrin advise --json``, with the same names."""
        def number(value):
            return None if math.isnan(value) else float(value)

        def numbers(values):
            return [number(v) for v in values]

        return {
            "readings": self.readings,
            "stop": self.stop,
            "reasons": list(self.reasons),
            "missing": self.missing,
            "hasEstimate": self.has_estimate,
            "minimumReadings": self.minimum_readings,
            "probe": numbers(self.probe),
            "sphere": numbers(self.sphere),
            "targetU": number(self.target_u),
            "sigma": number(self.sigma),
            "predictedU": number(self.predicted_u),
            "worstAxisU": number(self.worst_axis_u),
            "semiAxes": numbers(self.semi_axes),
            "worstDirection": numbers(self.worst_direction),
            "completion": float(self.completion),
            "coveredCells": self.covered_cells,
            "reachableCells": self.reachable_cells,
            "covered": [int(c) for c in self.covered],
            "reachable": [bool(r) for r in self.reachable],
            "outlierCount": self.outlier_count,
            "worstOutlierLine": self.worst_outlier_line,
            "suggestions": [{
                "cell": s.cell, "direction": numbers(s.direction), "lean": number(s.lean),
                "azimuth": number(s.azimuth), "roll": number(s.roll), "opening": s.opening,
                "predictedU": number(s.predicted_u), "worstAxisU": number(s.worst_axis_u),
                "pose": numbers(s.pose)}
                for s in self.suggestions],
        }


def _number(value, what: str, low: float, high: float, low_open: bool = False) -> float:
    """value as a float within [low, high] ((low, high] when low_open);
    ValueError for anything else, NaN and infinities included."""
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a number, not {value!r}") from None
    if not math.isfinite(number):
        raise ValueError(f"{what} must be a finite number, not {number}")
    if number < low or number > high or (low_open and number == low):
        bound = f"above {low:g}" if low_open else f"from {low:g}"
        raise ValueError(f"{what} must be {bound} to {high:g}, not {number}")
    return number


def _rows_of(readings) -> Tuple[np.ndarray, Optional[Readings]]:
    if isinstance(readings, (str, bytes, os.PathLike)):
        readings = read_readings(readings)
    if isinstance(readings, Readings):
        return _arrays.readings_array(readings), readings
    return _arrays.readings_array(readings), None


def _radius(given, from_file, what: str) -> float:
    if given is None:
        if from_file is None:
            raise ValueError(f"{what} is needed: give it, or read a file with a '# "
                             f"{what.split('_')[0]} X Y Z R' line")
        given = from_file.r
    return _arrays.radius(given, what)


def cell_directions() -> np.ndarray:
    """The unit directions of the 80 cells' centres, an (80, 3) array
    (VerrinAdvisorCellDirection): the 20 faces of an icosahedron with a vertex
    on +Z, each split into 4; a touch belongs to the cell whose centre is
    nearest its direction from the sphere centre."""
    library = analysis_library()
    out = np.zeros((CELL_COUNT, 3), dtype=np.float64)
    d = (ctypes.c_double * 3)()
    for cell in range(CELL_COUNT):
        if library.VerrinAdvisorCellDirection(cell, d) != 0:
            raise RuntimeError(f"the analysis library has no cell {cell}")
        out[cell] = list(d)
    return out


def advise(readings, target: Optional[float] = None, two_sigma: float = 0.005,
           arm_sigma: Optional[float] = None, stem: Optional[Sequence[float]] = None,
           below_equator: Optional[float] = None, max_lean: Optional[float] = None,
           max_roll: Optional[float] = None, suggestions: int = 5,
           probe_radius: Optional[float] = None,
           sphere_radius: Optional[float] = None) -> Advice:
    """Where to touch next and whether to stop, on the readings so far
    (VerrinAdvise), with the options of ``verrin advise``.

    target: the expanded uncertainty U (k = 2) of the offset wanted, mm;
    None: two_sigma, the library's two-sigma target. arm_sigma: the arm's
    stated single-point sigma (the larger of it and the readings' scatter
    predicts each touch). stem: the direction (x, y, z) of the sphere's stem
    from its centre (default straight down); below_equator: how far below the
    equator a touch reaches, degrees (-90 to 90, default 20); max_lean (0 to
    90, default 90) and max_roll (0 to 180, default 180): the probe's reach.
    suggestions: how many touches to rank (1 to 16). probe_radius,
    sphere_radius: the ball's and the sphere's radii, by default the file's
    "# probe" and "# sphere" lines.

    Raises ValueError for a reading or option that is not a finite number or
    is out of range, before the library sees it; FileNotFoundError and
    ReadingsError for a file that cannot be read. Advice the library gives on
    input it cannot use (reasons "invalid-input", "no-reachable-cell") is
    returned as it is, with no suggestion."""
    rows, from_file = _rows_of(readings)
    probe_r = _radius(probe_radius, getattr(from_file, "probe", None), "probe_radius")
    sphere_r = _radius(sphere_radius, getattr(from_file, "sphere", None), "sphere_radius")

    options = _library.AdvisorOptions()
    library = analysis_library()
    library.VerrinAdvisorDefaultOptions(ctypes.byref(options))
    options.targetTwoSigma = _number(two_sigma, "two_sigma", 0.0, _arrays.LARGEST_VALUE, True)
    options.targetU = 0.0 if target is None else _number(target, "target", 0.0,
                                                         _arrays.LARGEST_VALUE, True)
    if arm_sigma is not None:
        options.given |= _library.ADVISOR_GIVEN_ARM_SIGMA
        options.armSigma = _number(arm_sigma, "arm_sigma", 0.0, _arrays.LARGEST_VALUE, True)
    if stem is not None or below_equator is not None:
        options.given |= _library.ADVISOR_GIVEN_STEM
        if stem is not None:
            direction = _arrays.vector(stem, 3, "stem")
            if not np.linalg.norm(direction) > 0.0:
                raise ValueError("stem must be a direction, not (0, 0, 0)")
            for k in range(3):
                options.stemDirection[k] = direction[k]
        if below_equator is not None:
            options.belowEquatorDegrees = _number(below_equator, "below_equator", -90.0, 90.0)
    if max_lean is not None or max_roll is not None:
        options.given |= _library.ADVISOR_GIVEN_REACH
        if max_lean is not None:
            options.maxLeanDegrees = _number(max_lean, "max_lean", 0.0, 90.0)
        if max_roll is not None:
            options.maxRollDegrees = _number(max_roll, "max_roll", 0.0, 180.0)
    if isinstance(suggestions, bool) or not isinstance(suggestions, (int, np.integer)):
        raise ValueError(f"suggestions must be a whole number, not {suggestions!r}")
    if not 1 <= suggestions <= MAX_SUGGESTIONS:
        raise ValueError(f"suggestions must be from 1 to {MAX_SUGGESTIONS}, not {suggestions}")
    options.suggestionCount = int(suggestions)

    buffer = _arrays.records(rows)
    request = _library.AdvisorInput()
    request.readings = buffer
    request.count = len(rows)
    request.probeRadius = probe_r
    request.sphereRadius = sphere_r
    advice = _library.Advice()
    spread = _library.AdviceSpread()
    status = library.VerrinAdviseSpread(ctypes.byref(request), ctypes.byref(options),
                                        ctypes.byref(advice), ctypes.byref(spread))
    if status != 0:
        raise ValueError("the advisor refused its options: "
                         + advice.missing.decode("utf-8", "replace"))
    return _advice_of(advice, spread, from_file.line_numbers if from_file is not None else None)


def _advice_of(a, spread, lines: Optional[Sequence[int]]) -> Advice:
    library = analysis_library()
    reasons = tuple(library.VerrinAdviceReasonCode(1 << bit).decode()
                    for bit in range(32) if a.reasons & (1 << bit))
    count = max(0, min(a.suggestionCount, MAX_SUGGESTIONS))
    suggestions = tuple(TouchSuggestion(
        cell=s.cell, direction=_vec(s.direction), lean=s.leanDegrees, azimuth=s.azimuthDegrees,
        roll=s.rollDegrees,
        pose=_vec((s.pose.x, s.pose.y, s.pose.z, s.pose.angle1, s.pose.angle2, s.pose.angle3)),
        predicted_u=s.predictedU, worst_axis_u=spread.suggestionWorstAxisU[k],
        opening=bool(s.opening))
        for k, s in ((k, a.suggestions[k]) for k in range(count)))
    worst = a.worstOutlier if a.worstOutlier >= 0 else None
    worst_line = None
    if worst is not None:
        worst_line = lines[worst] if lines is not None and worst < len(lines) else worst + 1
    return Advice(
        stop=bool(a.stop), reason_bits=a.reasons, reasons=reasons,
        missing=a.missing.decode("utf-8", "replace"), has_estimate=bool(a.hasEstimate),
        readings=a.readings, minimum_readings=a.minimumReadings,
        covered=np.array(list(a.covered), dtype=np.uint8),
        reachable=np.array([bool(r) for r in a.reachable], dtype=bool),
        covered_cells=a.coveredCells, reachable_cells=a.reachableCells,
        completion=a.completion, target_u=a.targetU, sigma=a.sigma, predicted_u=a.predictedU,
        worst_axis_u=spread.semiAxes[0], semi_axes=_vec(spread.semiAxes),
        worst_direction=_vec(a.worstDirection), probe=_vec(a.probe), sphere=_vec(a.sphere),
        outlier_count=a.outlierCount, worst_outlier=worst, worst_outlier_line=worst_line,
        suggestions=suggestions)
