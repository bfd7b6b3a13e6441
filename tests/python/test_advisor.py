"""verrin.advise, the touch advisor through the module: its advice on a file
or an array against ``verrin advise --json`` to the bit, the stop decision on
readings the advisor led, and the input refused before the library sees it
(NaN, infinities, options out of range) or judged by it (touches all from one
direction, no cell within reach).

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


def same(a, b):
    """Values of the module's dict and the command's JSON: numbers to the bit
    (null for NaN), lists and dicts item by item."""
    if isinstance(b, dict):
        assert isinstance(a, dict) and set(a) == set(b), (sorted(a), sorted(b))
        for key in b:
            same(a[key], b[key])
    elif isinstance(b, list):
        assert isinstance(a, list) and len(a) == len(b), (a, b)
        for x, y in zip(a, b):
            same(x, y)
    elif isinstance(b, float):
        assert isinstance(a, float) and struct.pack("<d", a) == struct.pack("<d", b), (a, b)
    else:
        assert a == b and type(a) is type(b), (a, b)


def command_advice(path, *options):
    done = run_command("advise", path, "--json", *options)
    assert done.returncode in (0, 1, 2), done.stderr
    advice = json.loads(done.stdout)
    # Words the command adds for a person; the module keeps the direction.
    for s in advice["suggestions"]:
        del s["place"]
    return advice, done.returncode


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("advice")
    made = {}
    for name, args in {
        "six": ["--count", "6", "--seed", "3"],
        "ten": ["--count", "10", "--seed", "3"],
        "thirty": ["--count", "30", "--seed", "8"],
        "guided": ["--guided", "--seed", "4"],
        "guided-loose": ["--guided", "--seed", "6", "--two-sigma", "0.01"],
    }.items():
        path = str(folder / f"{name}.csv")
        done = run_command("simulate", *args, "-o", path)
        assert done.returncode == 0, done.stderr
        made[name] = path
    return made


# (file, the command's options, the module's keywords)
CASES = [
    ("six", [], {}),
    ("ten", [], {}),
    ("thirty", [], {}),
    ("thirty", ["--target", "0.02"], {"target": 0.02}),
    ("thirty", ["--two-sigma", "0.01", "--arm-sigma", "0.02"],
     {"two_sigma": 0.01, "arm_sigma": 0.02}),
    ("thirty", ["--max-lean", "45", "--max-roll", "90", "--suggestions", "16"],
     {"max_lean": 45, "max_roll": 90, "suggestions": 16}),
    ("thirty", ["--stem", "0,0.2,-1", "--below-equator", "10"],
     {"stem": (0, 0.2, -1), "below_equator": 10}),
    ("thirty", ["--below-equator", "-90"], {"below_equator": -90}),
    ("guided", [], {}),
]


@pytest.mark.parametrize("name, options, keywords", CASES)
def test_advice_is_the_commands_to_the_bit(files, name, options, keywords):
    expected, code = command_advice(files[name], *options)
    advice = verrin.advise(files[name], **keywords)
    same(advice.as_dict(), expected)
    # The stop decision and the command's exit code say the same.
    assert code == (0 if advice.stop else 2 if "no-reachable-cell" in advice.reasons else 1)


def test_an_array_with_radii_is_advised_as_its_file(files):
    readings = verrin.read_readings(files["thirty"])
    from_file = verrin.advise(readings, target=0.01)
    array = np.array(readings.array)
    from_array = verrin.advise(array, target=0.01, probe_radius=readings.probe.r,
                               sphere_radius=readings.sphere.r)
    same(from_array.as_dict(), from_file.as_dict())
    assert isinstance(from_array.covered, np.ndarray) and from_array.covered.shape == (80,)
    assert from_array.mask.dtype == bool and from_array.mask.sum() == from_array.covered_cells
    assert from_array.suggestion_directions.shape == (5, 3)
    assert from_array.suggestion_poses.shape == (5, 6)
    # A touch more never widens the linearised prediction.
    assert np.all(from_array.suggestion_u <= from_array.predicted_u)


def test_the_advisors_own_readings_stop_and_one_fewer_does_not(files):
    readings = verrin.read_readings(files["guided"])
    advice = verrin.advise(readings)
    assert advice.stop and advice.reasons == ()
    assert advice.predicted_u <= advice.target_u
    assert advice.missing == ""
    fewer = verrin.advise(readings.array[:-1], probe_radius=readings.probe.r,
                          sphere_radius=readings.sphere.r)
    assert not fewer.stop
    assert "target-not-reached" in fewer.reasons
    # A looser target stops sooner: the file made for it stops, the tight one
    # does not on those readings.
    loose = verrin.read_readings(files["guided-loose"])
    assert len(loose) < len(readings)
    assert verrin.advise(loose, two_sigma=0.01).stop
    assert not verrin.advise(loose).stop


def test_suggestions_lie_in_their_cells_and_in_reach(files):
    cells = verrin.cell_directions()
    assert cells.shape == (80, 3)
    assert np.allclose(np.linalg.norm(cells, axis=1), 1.0)
    advice = verrin.advise(files["thirty"], suggestions=16, below_equator=0)
    assert len(advice.suggestions) == 16
    for s in advice.suggestions:
        assert np.argmax(cells @ s.direction) == s.cell
        assert advice.reachable[s.cell]
        # Touches at or above the equator for a stem straight down.
        assert np.dot(cells[s.cell], (0, 0, 1)) >= 0.0


def test_touches_all_from_one_direction_never_stop():
    rng = np.random.default_rng(12)
    one = np.array(verrin.read_readings(SAMPLE).array[0])
    readings = one + np.concatenate([rng.normal(0.0, 0.01, (40, 3)), np.zeros((40, 3))], axis=1)
    advice = verrin.advise(readings, target=0.05, probe_radius=1.5, sphere_radius=6.35)
    assert not advice.stop
    assert {"coverage", "one-direction"} & set(advice.reasons), advice.reasons
    assert advice.missing
    # The same reading over and over is named as such.
    repeated = verrin.advise(np.tile(one, (25, 1)), probe_radius=1.5, sphere_radius=6.35)
    assert not repeated.stop
    assert "duplicates" in repeated.reasons


def test_no_cell_within_reach_is_said_and_nothing_suggested(files):
    advice = verrin.advise(files["thirty"], below_equator=-90)
    assert not advice.stop
    assert advice.reasons == ("no-reachable-cell",)
    assert advice.suggestions == ()
    assert advice.reachable_cells == 0 and not advice.reachable.any()
    assert "within reach" in advice.missing


NAN = float("nan")
INF = float("inf")


def spoiled(row, column, value):
    array = np.array(verrin.read_readings(SAMPLE).array[:20])
    array[row, column] = value
    return array


@pytest.mark.parametrize("readings, keywords, message", [
    (spoiled(3, 2, NAN), {}, "reading 3 (0-based), field 3 (Z) is not finite"),
    (spoiled(0, 4, INF), {}, "field 5 (angle 2) is not finite"),
    (spoiled(7, 0, 2e5), {}, "out of range"),
    (np.zeros((4, 5)), {}, "shape (4, 5)"),
    (spoiled(0, 0, 300.0), {"target": NAN}, "target must be a finite number"),
    (spoiled(0, 0, 300.0), {"target": -0.01}, "target must be above 0"),
    (spoiled(0, 0, 300.0), {"two_sigma": 0.0}, "two_sigma must be above 0"),
    (spoiled(0, 0, 300.0), {"arm_sigma": INF}, "arm_sigma must be a finite number"),
    (spoiled(0, 0, 300.0), {"max_lean": 95}, "max_lean must be from 0 to 90"),
    (spoiled(0, 0, 300.0), {"max_roll": -1}, "max_roll must be from 0 to 180"),
    (spoiled(0, 0, 300.0), {"below_equator": -91}, "below_equator must be from -90 to 90"),
    (spoiled(0, 0, 300.0), {"stem": (0, 0, 0)}, "stem must be a direction"),
    (spoiled(0, 0, 300.0), {"stem": (0, NAN, -1)}, "stem: the values must be finite"),
    (spoiled(0, 0, 300.0), {"stem": (0, -1)}, "stem: expected 3 numbers"),
    (spoiled(0, 0, 300.0), {"suggestions": 0}, "suggestions must be from 1 to 16"),
    (spoiled(0, 0, 300.0), {"suggestions": 17}, "suggestions must be from 1 to 16"),
    (spoiled(0, 0, 300.0), {"suggestions": 2.5}, "suggestions must be a whole number"),
    (spoiled(0, 0, 300.0), {"probe_radius": NAN}, "probe_radius: the radius R"),
    (spoiled(0, 0, 300.0), {"sphere_radius": 0.0}, "sphere_radius: the radius R"),
])
def test_bad_input_is_refused_before_the_library(readings, keywords, message):
    radii = {"probe_radius": 1.5, "sphere_radius": 6.35}
    radii.update(keywords)
    with pytest.raises(ValueError) as refused:
        verrin.advise(readings, **radii)
    assert message in str(refused.value)


def test_an_array_needs_the_radii():
    with pytest.raises(ValueError, match="probe_radius is needed"):
        verrin.advise(verrin.read_readings(SAMPLE).array)


def test_a_missing_file_is_refused(tmp_path):
    with pytest.raises(FileNotFoundError):
        verrin.advise(str(tmp_path / "none.csv"))
