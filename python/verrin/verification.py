"""The arm's re-verification tests with its calibrated probe, in the manner
of ISO 10360-12 (verrin_analysis.h): probing size and form on a calibrated
test sphere in several positions, articulated location on one sphere or seat
touched in several articulations, and length error on a calibrated ball bar.

Each test takes readings ((n, 6) arrays as the other functions, or a readings
file whose readings follow "# position N" lines, "# position N end 1|2" for
the bar's two ends) with the group of each reading, and gives its figures
with their expanded uncertainty U (k = 2), the designation, a guard-band
decision against the MPE and, for a recording that cannot support the test,
the reasons. The results are those of ``verrin verify ... --json`` for the
same recording, to the bit.
"""

from __future__ import annotations

import bisect
import ctypes
import dataclasses
import math
import os
import re
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _arrays, _library
from .analysis import Conformity
from .readings import Readings, ReadingsError, analysis_library, finite_number, read_readings

__all__ = ["VerificationFigure", "VerificationGroup", "VerificationRecording",
           "VerificationResult", "read_verification_recording", "verify_length",
           "verify_location", "verify_size_form"]

PathLike = Union[str, bytes, os.PathLike]

# A position line's number has at most nine digits, as the command reads it.
LARGEST_POSITION = 999_999_999
_POSITION_LINE = ('a position line is "# position N" or "# position N end 1" (or end 2), '
                  'N a whole number')


@dataclasses.dataclass(frozen=True, eq=False)
class VerificationRecording:
    """A verification recording: its readings, the position (group) and the
    bar's end (1 or 2; 0 where no line gave one) of each, and the file line
    of each reading."""

    readings: np.ndarray
    positions: np.ndarray
    ends: np.ndarray
    lines: np.ndarray
    path: Optional[str] = None


def _lines_of(data: bytes):
    """The lines of data as the readings reader ends them (LF, CR LF or a
    lone CR), numbered from 1."""
    line, start, i, size = 1, 0, 0, len(data)
    while i <= size:
        if i < size and data[i] not in (0x0A, 0x0D):
            i += 1
            continue
        yield line, data[start:i]
        if i < size and data[i] == 0x0D and i + 1 < size and data[i + 1] == 0x0A:
            i += 1
        start = i + 1
        line += 1
        i += 1


def _whole(word: bytes) -> Optional[int]:
    if not word or len(word) > 9 or not all(0x30 <= c <= 0x39 for c in word):
        return None
    return int(word)


def _markers(data: bytes):
    """{line: (position, end)} of the position lines, and the bad ones."""
    markers, errors = {}, []
    for line, text in _lines_of(data):
        text = text.strip(b" \t")
        if not text.startswith(b"#"):
            continue
        words = [w for w in re.split(b"[ \t]+", text[1:]) if w]
        if not words or words[0] != b"position":
            continue
        position = _whole(words[1]) if len(words) > 1 else None
        end = 0
        ok = position is not None
        if ok and len(words) > 2:
            end = _whole(words[3]) if len(words) == 4 and words[2] == b"end" else None
            ok = end in (1, 2)
        if ok:
            markers[line] = (position, end)
        else:
            errors.append((line, _POSITION_LINE))
    return markers, errors


def _recording_of(readings: Readings, data: bytes, name: str) -> VerificationRecording:
    if len(readings) == 0:
        raise ValueError(f"{name} has no readings")
    markers, errors = _markers(data)
    marker_lines = sorted(markers)
    positions, ends = [], []
    for line in readings.line_numbers:
        at = bisect.bisect_right(marker_lines, line)
        if at == 0:
            errors.append((line, 'a reading above the first "# position N" line'))
            positions.append(0)
            ends.append(0)
            continue
        position, end = markers[marker_lines[at - 1]]
        positions.append(position)
        ends.append(end)
    if errors:
        raise ReadingsError(name, errors, len(errors))
    return VerificationRecording(readings.array.copy(), np.array(positions, dtype=int),
                                 np.array(ends, dtype=int),
                                 np.array(readings.line_numbers, dtype=int), name)


def read_verification_recording(path: PathLike) -> VerificationRecording:
    """Reads a verification recording as ``verrin verify`` does: the readings
    file, then its position lines. Raises FileNotFoundError for a missing
    file, ReadingsError for bad lines (of readings or position lines, or a
    reading above the first position line) and ValueError for a file without
    readings."""
    readings = read_readings(path)
    name = readings.path
    with open(os.fsencode(name), "rb") as f:
        data = f.read(_library.READINGS_MAX_FILE_BYTES + 1)
    return _recording_of(readings, data, name)


@dataclasses.dataclass(frozen=True, eq=False)
class VerificationFigure:
    """One figure of a test with its U (k = 2) and the decision against its
    limit; ``worst_group`` is the label of the group it comes from."""

    name: str
    designation: str
    value: float
    uncertainty: float
    limit: Optional[float]
    decision: Conformity
    worst_group: Optional[int]


@dataclasses.dataclass(frozen=True, eq=False)
class VerificationGroup:
    """One position (articulation) of a test. Fields the test does not fill
    are NaN. size: ``value`` the measured diameter, ``error`` its difference
    from the certificate, ``form`` the range of the radial deviations;
    location: ``value`` and ``error`` the distance from the mean centre;
    length: ``value`` the measured length, ``centre`` and ``centre2`` the
    bar's two ends."""

    label: int
    line: Optional[int]
    points: int
    points2: int
    seat: bool
    centre: np.ndarray
    centre2: np.ndarray
    value: float
    error: float
    uncertainty: float
    form: float
    form_uncertainty: float


def _none_if_nan(value: float) -> Optional[float]:
    return float(value) if math.isfinite(value) else None


@dataclasses.dataclass(frozen=True, eq=False)
class VerificationResult:
    """A verification test's outcome. ``good`` is False for a recording that
    cannot support the test, whose ``reasons`` say why ("too-few-groups",
    ...): its verdict is "poor recording" whatever its figures. Else the
    verdict is the decision's words ("conforms", "does not conform",
    "undecided", "no limit given"); for size the worse of the size and form
    decisions."""

    test: str
    path: Optional[str]
    good: bool
    reason_bits: int
    reasons: Tuple[str, ...]
    readings: int
    group_count: int
    points_per_group: int
    probe: np.ndarray  # X, Y, Z and the radius (NaN when not given)
    artefact: Optional[float]  # the certificate's diameter or length
    artefact_uncertainty: Optional[float]
    figures: Tuple[VerificationFigure, ...]
    decision: Conformity
    groups: Tuple[VerificationGroup, ...]
    mean: np.ndarray  # location: the mean centre, its range and the largest separation
    range: np.ndarray
    largest_separation: float

    @property
    def verdict(self) -> str:
        return self.decision.text if self.good else "poor recording"

    @property
    def figure(self) -> VerificationFigure:
        """The test's first figure: size error, location, or length error."""
        return self.figures[0]

    def as_dict(self) -> dict:
        """The object ``verrin verify ... --json`` prints, with the same names."""
        def number(v):
            return float(v) if math.isfinite(v) else None

        def xyz(v):
            return {"x": number(v[0]), "y": number(v[1]), "z": number(v[2])}
        out = {"test": self.test, "file": self.path, "readings": self.readings,
               "probe": {"x": float(self.probe[0]), "y": float(self.probe[1]),
                         "z": float(self.probe[2]), "r": number(self.probe[3])}}
        if self.test == "size":
            out["sphereDiameter"] = self.artefact
            out["sphereDiameterU"] = self.artefact_uncertainty
        elif self.test == "length":
            out["length"] = self.artefact
            out["lengthU"] = self.artefact_uncertainty
        out["groups"] = self.group_count
        out["pointsPerGroup"] = self.points_per_group
        out["figures"] = [{"name": f.name, "designation": f.designation,
                           "value": number(f.value), "uncertainty": number(f.uncertainty),
                           "limit": f.limit, "decision": _DECISION_CODES[f.decision],
                           "worstGroup": f.worst_group} for f in self.figures]
        if self.test == "location":
            out["mean"] = xyz(self.mean)
            out["range"] = xyz(self.range)
            out["largestSeparation"] = number(self.largest_separation)
        groups = []
        for g in self.groups:
            one = {"label": g.label}
            if g.line is not None:
                one["line"] = g.line
            one["points"] = g.points
            if self.test == "size":
                one.update(centre=xyz(g.centre), diameter=number(g.value),
                           sizeError=number(g.error), sizeUncertainty=number(g.uncertainty),
                           formError=number(g.form), formUncertainty=number(g.form_uncertainty))
            elif self.test == "location":
                one.update(seat=g.seat, centre=xyz(g.centre), distance=number(g.value),
                           uncertainty=number(g.uncertainty))
            else:
                one.update(points2=g.points2, end1=xyz(g.centre), end2=xyz(g.centre2),
                           length=number(g.value), error=number(g.error),
                           uncertainty=number(g.uncertainty))
            groups.append(one)
        out["articulations" if self.test == "location" else "positions"] = groups
        out["verdict"] = _DECISION_CODES[self.decision] if self.good else "poor"
        out["reasons"] = list(self.reasons)
        return out


_DECISION_CODES = {Conformity.NO_LIMIT: "no-limit", Conformity.CONFORMS: "conforms",
                   Conformity.DOES_NOT_CONFORM: "does-not-conform",
                   Conformity.UNDECIDED: "undecided"}
_FIGURE_NAMES = {"size": ("size error", "form error"),
                 "location": ("location (2 x largest distance from the mean)",),
                 "length": ("length error",)}


def _limit(value, what: str) -> float:
    if value is None:
        return math.nan
    value = finite_number(value, what)
    if not value > 0.0:
        raise ValueError(f"{what} must be a number above 0, not {value}")
    return value


def _artefact(value, uncertainty, what: str) -> Tuple[float, float]:
    value = finite_number(value, what)
    if not 0.0 < value <= _arrays.LARGEST_VALUE:
        raise ValueError(f"{what} must be above 0 and at most {_arrays.LARGEST_VALUE:g}, "
                         f"not {value}")
    uncertainty = finite_number(uncertainty, f"{what}'s uncertainty")
    if not 0.0 <= uncertainty <= _arrays.LARGEST_VALUE:
        raise ValueError(f"{what}'s uncertainty must not be negative, not {uncertainty}")
    return value, uncertainty


def _labels(values, count: int, what: str, allowed: Optional[Sequence[int]] = None
            ) -> np.ndarray:
    try:
        array = np.array(values, dtype=np.float64).reshape(-1)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: expected one whole number a reading") from None
    if array.size != count:
        raise ValueError(f"{what}: expected one a reading ({count}), found {array.size}")
    if not np.isfinite(array).all() or (array != np.round(array)).any():
        raise ValueError(f"{what}: each must be a whole number")
    if allowed is not None:
        if not np.isin(array, allowed).all():
            raise ValueError(f"{what}: each must be one of {tuple(allowed)}")
    elif ((array < 0) | (array > LARGEST_POSITION)).any():
        raise ValueError(f"{what}: each must be a whole number from 0 to {LARGEST_POSITION}")
    return np.ascontiguousarray(array.astype(np.intc))


def _recording(readings, positions, ends, test: str) -> VerificationRecording:
    if isinstance(readings, VerificationRecording):
        return readings
    if isinstance(readings, (str, bytes, os.PathLike)):
        return read_verification_recording(readings)
    array = _arrays.readings_array(readings)
    if len(array) == 0:
        raise ValueError("readings: there are no readings")
    if positions is None:
        raise ValueError("positions: the position (group) of each reading is needed with "
                         "readings given as an array")
    labels = _labels(positions, len(array), "positions")
    if test == "length":
        if ends is None:
            raise ValueError("ends: the bar's end (1 or 2) of each reading is needed")
        end_labels = _labels(ends, len(array), "ends", (1, 2))
    else:
        end_labels = np.zeros(len(array), dtype=np.intc)
    lines = readings.line_numbers if isinstance(readings, Readings) else []
    return VerificationRecording(array, labels, end_labels,
                                 np.array(lines, dtype=int) if len(lines) else
                                 np.zeros(0, dtype=int),
                                 readings.path if isinstance(readings, Readings) else None)


def _run(test: str, recording: VerificationRecording, probe: np.ndarray,
         artefact: Optional[Tuple[float, float]], limit: float, form_limit: float
         ) -> VerificationResult:
    library = analysis_library()
    count = len(recording.readings)
    records = _arrays.records(np.ascontiguousarray(recording.readings, dtype=np.float64))
    groups = (ctypes.c_int * max(count, 1))(*[int(g) for g in recording.positions])
    per = (_library.VerificationGroup * max(count, 1))()
    result = _library.VerificationResult()
    values = _arrays.doubles(probe, 4)
    if test == "size":
        done = library.VerrinVerifyProbingSizeForm(records, groups, count, values, artefact[0],
                                                   artefact[1], limit, form_limit,
                                                   ctypes.byref(result), per, count)
    elif test == "location":
        done = library.VerrinVerifyLocation(records, groups, count, values, limit,
                                            ctypes.byref(result), per, count)
    else:
        ends = (ctypes.c_int * max(count, 1))(*[int(e) for e in recording.ends])
        done = library.VerrinVerifyLength(records, groups, ends, count, values, artefact[0],
                                          artefact[1], limit, ctypes.byref(result), per, count)
    if not done:
        raise ValueError(f"the {test} test refused its input")

    # The line of each group's first reading, in the order the groups are met.
    first_lines: List[int] = []
    seen = set()
    for i, g in enumerate(recording.positions):
        if int(g) not in seen and i < len(recording.lines):
            seen.add(int(g))
            first_lines.append(int(recording.lines[i]))
    found = min(result.groups, count)
    group_list = tuple(VerificationGroup(
        label=per[k].label, line=first_lines[k] if k < len(first_lines) else None,
        points=per[k].points, points2=per[k].points2, seat=bool(per[k].seat),
        centre=np.array(per[k].centre[:]), centre2=np.array(per[k].centre2[:]),
        value=per[k].value, error=per[k].error, uncertainty=per[k].uncertainty,
        form=per[k].form, form_uncertainty=per[k].formUncertainty) for k in range(found))

    def worst(index: int) -> Optional[int]:
        return group_list[index].label if 0 <= index < found else None

    names = _FIGURE_NAMES[test]
    figures = [VerificationFigure(names[0], result.designation.decode(), result.figure,
                                  result.uncertainty, _none_if_nan(limit),
                                  Conformity(result.decision), worst(result.worst))]
    decision = Conformity(result.decision)
    if test == "size":
        figures.append(VerificationFigure(names[1], result.formDesignation.decode(),
                                          result.form, result.formUncertainty,
                                          _none_if_nan(form_limit),
                                          Conformity(result.formDecision),
                                          worst(result.worstForm)))
        if decision != Conformity.DOES_NOT_CONFORM and result.formDecision in (
                Conformity.DOES_NOT_CONFORM, Conformity.UNDECIDED):
            decision = Conformity(result.formDecision)
    reasons = tuple(library.VerrinVerificationReasonCode(1 << bit).decode()
                    for bit in range(32) if result.reasons & (1 << bit))
    return VerificationResult(
        test=test, path=recording.path, good=bool(result.good), reason_bits=result.reasons,
        reasons=reasons, readings=result.readings, group_count=result.groups,
        points_per_group=result.pointsPerGroup, probe=np.array(probe, dtype=np.float64),
        artefact=None if artefact is None else artefact[0],
        artefact_uncertainty=None if artefact is None else artefact[1],
        figures=tuple(figures), decision=decision, groups=group_list,
        mean=np.array(result.mean[:]), range=np.array(result.range[:]),
        largest_separation=result.largestSeparation)


def _probe(probe, radius_needed: bool) -> np.ndarray:
    try:
        values = np.array(probe, dtype=np.float64).reshape(-1)
    except (TypeError, ValueError):
        raise ValueError(f"probe: expected X, Y, Z and R, not {probe!r}") from None
    if radius_needed or values.size == 4:
        return _arrays.vector(values, 4, "probe", positive_last=True)
    return np.append(_arrays.vector(values, 3, "probe"), math.nan)


def verify_size_form(readings, probe, diameter: float, diameter_uncertainty: float = 0.0,
                     limit: Optional[float] = None, form_limit: Optional[float] = None,
                     positions=None) -> VerificationResult:
    """Probing size and form on a calibrated test sphere in several positions
    (``verrin verify size``). readings: a readings file (its "# position N"
    lines give the positions), a VerificationRecording, or an (n, 6) array
    with ``positions`` the position of each reading. probe: the calibrated
    offset X, Y, Z and ball radius R; diameter and its expanded uncertainty
    from the sphere's certificate; limit the MPE of the size error (mm),
    form_limit that of the form error (default limit)."""
    values = _probe(probe, True)
    artefact = _artefact(diameter, diameter_uncertainty, "diameter")
    limit_value = _limit(limit, "limit")
    form_value = limit_value if form_limit is None else _limit(form_limit, "form_limit")
    return _run("size", _recording(readings, positions, None, "size"), values, artefact,
                limit_value, form_value)


def verify_location(readings, probe, limit: Optional[float] = None,
                    positions=None) -> VerificationResult:
    """Articulated location (``verrin verify location``): one sphere or seat
    touched in several articulations of the arm, ``positions`` (or the file's
    position lines) the articulation of each reading. probe: X, Y, Z (a
    fourth value, the radius, is kept in the result only); limit the MPE of
    twice the largest distance from the mean centre."""
    return _run("location", _recording(readings, positions, None, "location"),
                _probe(probe, False), None, _limit(limit, "limit"), math.nan)


def verify_length(readings, probe, length: float, length_uncertainty: float = 0.0,
                  limit: Optional[float] = None, positions=None, ends=None
                  ) -> VerificationResult:
    """Length error on a calibrated ball bar in several positions (``verrin
    verify length``): ``positions`` the bar's position and ``ends`` its end
    (1 or 2) of each reading (or the file's "# position N end 1|2" lines).
    probe: X, Y, Z; length and its expanded uncertainty from the bar's
    calibration; limit the MPE of the length error."""
    values = _probe(probe, False)
    artefact = _artefact(length, length_uncertainty, "length")
    return _run("length", _recording(readings, positions, ends, "length"), values, artefact,
                _limit(limit, "limit"), math.nan)
