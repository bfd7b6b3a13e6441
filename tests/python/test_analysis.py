"""The analysis library through the module: arrays refused before a library
sees a value that is not a finite number or is out of range, and the check,
the cone-seat procedures and the pose conversion giving what the verrin
command gives, to the bit.

Run by CTest with VERRIN_LIBRARY, VERRIN_ANALYSIS_LIBRARY, VERRIN_COMMAND and
VERRIN_SOURCE_DIR set, and the module's folder on PYTHONPATH.
"""

import json
import math
import os
import struct
import subprocess

import numpy as np
import pytest

import verrin

SOURCE = os.environ["VERRIN_SOURCE_DIR"]
COMMAND = os.environ["VERRIN_COMMAND"]
SAMPLE = os.path.join(SOURCE, "examples", "sample-readings.csv")


def run_command(*args):
    return subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=120)


def same_bits(a, b):
    return struct.pack("<d", float(a)) == struct.pack("<d", float(b))


def xyz_bits(values, expected):
    """A vector against the command's {"x", "y", "z"} (null for NaN)."""
    for value, axis in zip(values, "xyz"):
        theirs = expected[axis]
        if theirs is None:
            assert math.isnan(value), (values, expected)
        else:
            assert same_bits(value, theirs), (axis, value, theirs)


@pytest.fixture(scope="module")
def seat_file(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("seat") / "seat.csv")
    done = run_command("simulate", "--seat", "300,200,-100", "--count", "14", "--seed", "5",
                       "-o", path)
    assert done.returncode == 0, done.stderr
    return path


GOOD = np.array([(300 + i, 200 - i, -100 + i, 10.0 * i, 90.0, 5.0 * i) for i in range(8)])


def spoiled(row, column, value):
    array = GOOD.copy()
    array[row, column] = value
    return array


BAD_ARRAYS = [
    # (readings, part of the message)
    (spoiled(3, 0, np.nan), "reading 3 (0-based), field 1 (X) is not finite: nan"),
    (spoiled(0, 5, np.inf), "field 6 (angle 3) is not finite: inf"),
    (spoiled(7, 2, -np.inf), "field 3 (Z) is not finite"),
    (spoiled(2, 1, 1.5e5), "field 2 (Y) is out of range"),
    (spoiled(4, 3, -2e5), "field 4 (angle 1) is out of range"),
    (GOOD[:, :5], "six values"),
    ([[1, 2, 3, 4, 5, 6], [1, 2, 3]], "six numbers"),
    ([["1", "x", 3, 4, 5, 6]] * 8, "six numbers"),
    (GOOD.reshape(8, 3, 2), "six values"),
]

CALLS = {
    "calibrate": lambda r: verrin.calibrate(r, probe=(0, 0, 150, 1.5),
                                            sphere=(300, 200, -100, 6.35)),
    "check": lambda r: verrin.check_calibration(r, (0, 0, 150, 1.5), (300, 200, -100, 6.35),
                                                0.01, 0.05),
    "pivot": verrin.pivot,
    "articulation": lambda r: verrin.articulation_test(r, (0, 0, 150)),
    "starting values": lambda r: verrin.starting_values(r, 1.5, 6.35),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
@pytest.mark.parametrize("readings, message", BAD_ARRAYS,
                         ids=[m for _, m in BAD_ARRAYS])
def test_bad_arrays_are_value_errors(call, readings, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(readings)


@pytest.mark.parametrize("call, message", [
    (lambda: verrin.check_calibration(GOOD, (0, 0, math.nan, 1.5), (0, 0, 0, 6), 0.01, 0.05),
     "probe: the values must be finite"),
    (lambda: verrin.check_calibration(GOOD, (0, 0, 150, 1.5), (0, 0, 0, -6), 0.01, 0.05),
     "sphere: the radius R must be positive"),
    (lambda: verrin.check_calibration(GOOD, (0, 0, 150, 1.5), (0, 0, 0, 6), 0.01, math.inf),
     "target must be finite"),
    (lambda: verrin.articulation_test(GOOD, (0, math.inf, 150)), "probe: the values must be"),
    (lambda: verrin.articulation_test(GOOD, (0, 150)), "expected 3 numbers"),
    (lambda: verrin.starting_values(GOOD, math.nan, 6.35), "probe_radius: the radius R"),
    (lambda: verrin.pivot(GOOD, robust=True, threshold=0), "threshold must be a positive"),
    (lambda: verrin.pivot(GOOD, seed=-1), "seed must be"),
    (lambda: verrin.rotation_to_zxz([1, 0, 0, 0, 1, 0, 0, 0, math.nan]), "finite"),
    (lambda: verrin.convert_poses(np.full((2, 16), np.nan)), "not finite"),
    (lambda: verrin.convert_poses(np.zeros((2, 7)), format="matrix"), "needs 16 numbers"),
    (lambda: verrin.convert_poses("", format="euler"), "format must be"),
])
def test_bad_values_are_value_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_check_alone_judges_as_calibrate_does():
    result = verrin.calibrate(SAMPLE, target=0.05)
    readings = verrin.read_readings(SAMPLE)
    check = verrin.check_calibration(readings, result.probe, result.sphere,
                                     result.probe_fit.two_sigma, 0.05)
    assert check.as_dict() == result.check.as_dict()
    assert check.good and check.verdict == "good" and check.reasons == ()
    assert check.covariance.shape == (6, 6)
    assert np.allclose(np.sqrt(np.diag(check.covariance))[:3], check.probe_standard_error)
    # The same readings far from the library's answer: a poor verdict, and
    # the reason named by the library's own code.
    away = verrin.check_calibration(readings, (1, 0, 150, 1.5), result.sphere, 0.01, 0.05)
    assert not away.good and "away-from-optimum" in away.reasons


def test_check_names_outliers_by_their_file_lines(tmp_path):
    path = str(tmp_path / "bad-touches.csv")
    done = run_command("simulate", "--count", "60", "--outliers", "2", "--seed", "3", "-o", path)
    assert done.returncode == 0, done.stderr
    done = run_command("calibrate", path, "--target", "0.05", "--json")
    expected = json.loads(done.stdout)
    result = verrin.calibrate(path, target=0.05)
    assert len(expected["check"]["outliers"]) == 2
    assert result.check.as_dict()["outliers"] == expected["check"]["outliers"]
    assert list(result.check.outlier_lines) == [o["line"] for o in expected["check"]["outliers"]]
    assert not result.accepted and "outliers" in result.reasons


@pytest.mark.parametrize("options, kwargs", [([], {}), (["--robust"], {"robust": True}),
                                             (["--robust", "--threshold", "0.05"],
                                              {"robust": True, "threshold": 0.05})])
def test_pivot_gives_what_the_command_gives(seat_file, options, kwargs):
    done = run_command("pivot", seat_file, "--json", *options)
    assert done.returncode in (0, 1), done.stderr
    expected = json.loads(done.stdout)
    readings = verrin.read_readings(seat_file)
    result = verrin.pivot(readings, **kwargs)
    assert result.verdict == expected["verdict"]
    assert list(result.reasons) == [r["code"] for r in expected["reasons"]]
    assert result.used_count == expected["used"] and result.rank == expected["rank"]
    xyz_bits(result.probe, expected["probe"])
    xyz_bits(result.seat, expected["seat"])
    xyz_bits(result.probe_standard_error, expected["probeStandardError"])
    xyz_bits(result.seat_standard_error, expected["seatStandardError"])
    for ours, theirs in zip(result.singular_values, expected["singularValues"]):
        assert same_bits(ours, theirs)
    assert same_bits(result.rms, expected["rms"])
    assert same_bits(result.condition_number, expected["conditionNumber"])
    assert readings.lines[result.max_deviation_index] == expected["maxDeviationLine"]
    assert result.deviation.shape == (len(readings),) and result.used.dtype == bool


def test_articulation_gives_what_the_command_gives(seat_file):
    done = run_command("articulation", seat_file, "--probe", "0,0,150", "--json")
    assert done.returncode in (0, 1), done.stderr
    expected = json.loads(done.stdout)
    readings = verrin.read_readings(seat_file)
    result = verrin.articulation_test(readings.array, np.array([0.0, 0.0, 150.0]))
    assert result.verdict == expected["verdict"]
    xyz_bits(result.mean, expected["mean"])
    xyz_bits(result.range, expected["range"])
    assert same_bits(result.two_rms, expected["twoRms"])
    assert same_bits(result.max_deviation, expected["maxDeviation"])
    assert [d["deviation"] for d in expected["deviations"]] == list(result.deviation)


DECISION_CODES = {verrin.Conformity.NO_LIMIT: "no-limit", verrin.Conformity.CONFORMS: "conforms",
                  verrin.Conformity.DOES_NOT_CONFORM: "does-not-conform",
                  verrin.Conformity.UNDECIDED: "undecided"}


def decision_as_command(decision):
    return {"decision": DECISION_CODES[decision.decision], "value": decision.figure,
            "expandedUncertainty": decision.expanded_uncertainty,
            "degreesOfFreedom": decision.degrees_of_freedom, "limit": decision.limit}


# A loose limit, one inside the band, a tight one and none: the module
# decides as the command does, to the bit, and never calls a figure that
# only the limit's looseness lets through "conforms" on a poor recording.
@pytest.mark.parametrize("limit", [None, 1e6, 0.05, 0.0175, 0.001])
def test_cone_seat_decisions_are_the_commands(seat_file, limit):
    options = [] if limit is None else ["--limit", repr(limit)]
    for path in (seat_file, SAMPLE):
        readings = verrin.read_readings(path)
        for name, result in (
                ("pivot", verrin.pivot(readings, limit=limit)),
                ("articulation", verrin.articulation_test(readings.array, (0, 0, 150),
                                                          limit=limit))):
            extra = ["--probe", "0,0,150"] if name == "articulation" else []
            done = run_command(name, path, "--json", *extra, *options)
            assert done.returncode in (0, 1, 6), done.stderr
            expected = json.loads(done.stdout)["decision"]
            ours = decision_as_command(result.decision)
            for key, value in ours.items():
                theirs = expected[key]
                if isinstance(value, float) and theirs is not None:
                    assert same_bits(value, theirs), (name, path, key)
                else:
                    assert value == theirs, (name, path, key)
            if result.reasons:
                assert result.decision.decision != verrin.Conformity.CONFORMS


def test_cone_seat_limits_must_be_positive_numbers():
    for limit in (0, -1, math.nan, math.inf, "x"):
        with pytest.raises((ValueError, TypeError)):
            verrin.pivot(GOOD, limit=limit)
        with pytest.raises((ValueError, TypeError)):
            verrin.articulation_test(GOOD, (0, 0, 150), limit=limit)


def test_too_few_seat_readings_are_poor():
    result = verrin.pivot(GOOD[:4])
    assert not result.good and "too-few-readings" in result.reasons


def rotation_z(degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


def test_poses_convert_as_the_command_converts(tmp_path):
    poses = []
    for i, angle in enumerate((0.0, 30.0, 90.0, 200.0)):
        pose = np.eye(4)
        pose[:3, :3] = rotation_z(angle) @ np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]])
        pose[:3, 3] = (10.0 * i, 20.5, -3.25)
        poses.append(pose)
    poses = np.array(poses)
    text = "".join(" ".join(repr(float(v)) for v in pose.reshape(-1)) + "\n" for pose in poses)
    path = tmp_path / "poses.txt"
    path.write_text(text)
    done = run_command("convert", "--from", "matrix", str(path))
    assert done.returncode == 0, done.stderr
    rows = [line for line in done.stdout.splitlines() if line and not line.startswith("#")][1:]
    expected = np.array([[float(v) for v in row.split(",")] for row in rows])
    for given in (text, poses, poses.reshape(4, 16)):
        converted = verrin.convert_poses(given, format="matrix")
        assert converted.readings.tobytes() == expected.tobytes()
        assert list(converted.lines) == [1, 2, 3, 4]
    assert verrin.rotation_to_zxz(poses[1][:3, :3]).tobytes() == expected[1, 3:].tobytes()


def test_poses_that_are_no_rotation_are_refused_with_their_line():
    bad = np.eye(4)
    bad[2, 2] = 2.0
    with pytest.raises(verrin.PoseError) as caught:
        verrin.convert_poses(np.array([np.eye(4), bad]), format="matrix")
    assert caught.value.errors == [
        (2, "the top-left 3 x 3 block is not a rotation (R^T R is 3 from I)")]
    quaternions = verrin.convert_poses([[1, 2, 3, 0, 0, 0, 1]], format="quaternion")
    assert quaternions.readings.tolist() == [[1, 2, 3, 0, 0, 0]]


@pytest.mark.parametrize("figure, uncertainty, limit, decision", [
    (0.010, 0.002, 0.015, verrin.Conformity.CONFORMS),
    (0.020, 0.002, 0.015, verrin.Conformity.DOES_NOT_CONFORM),
    (0.014, 0.002, 0.015, verrin.Conformity.UNDECIDED),
    (math.nan, 0.002, 0.015, verrin.Conformity.UNDECIDED),
    (0.010, -1.0, 0.015, verrin.Conformity.UNDECIDED),
    (0.010, 0.002, None, verrin.Conformity.NO_LIMIT),
    (0.010, 0.002, 0.0, verrin.Conformity.NO_LIMIT),
])
def test_conformity_decisions(figure, uncertainty, limit, decision):
    assert verrin.decide_conformity(figure, uncertainty, limit) is decision
    assert decision.text in ("conforms", "does not conform", "undecided", "no limit given")
