"""The arm's verification tests through the module: the same figures, U,
designations, decisions and reasons as ``verrin verify ... --json`` on the
same recordings, to the bit, from files and from arrays; poor recordings
never passed; bad values refused before the library sees them.

Run by CTest with VERRIN_ANALYSIS_LIBRARY, VERRIN_COMMAND and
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
PROBE = (0.0, 0.0, 150.0, 1.5)  # the simulator's calibrated probe
PROBE_TEXT = "0,0,150,1.5"


def run_command(*args):
    return subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=120)


def simulate(folder, name, *args):
    path = str(folder / name)
    done = run_command("simulate", "--verify", *args, "-o", path)
    assert done.returncode == 0, done.stderr
    return path


def same(a, b, where="$"):
    """Equal values, numbers to the bit (-0.0 is not 0.0)."""
    if isinstance(a, float) or isinstance(b, float):
        assert isinstance(a, (int, float)) and isinstance(b, (int, float)), (where, a, b)
        assert struct.pack("<d", float(a)) == struct.pack("<d", float(b)), (where, a, b)
    elif isinstance(a, dict):
        assert isinstance(b, dict) and sorted(a) == sorted(b), (where, sorted(a), sorted(b))
        for key in a:
            same(a[key], b[key], f"{where}.{key}")
    elif isinstance(a, list):
        assert isinstance(b, list) and len(a) == len(b), (where, a, b)
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{i}]")
    else:
        assert a == b and type(a) is type(b), (where, a, b)


# (name, simulate's options, verify's options, the module's call, the verdict)
CASES = [
    ("size-conforms", ["size", "--seed", "3"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4", "--sphere-diameter-u",
      "0.0005", "--mpe", "0.1"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4, 0.0005, limit=0.1), "conforms"),
    ("size-undecided", ["size", "--seed", "3"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4", "--mpe", "0.05"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4, limit=0.05), "undecided"),
    ("size-separate-form-limit", ["size", "--seed", "3"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4", "--mpe", "0.05",
      "--mpe-form", "0.2"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4, limit=0.05, form_limit=0.2), "conforms"),
    ("size-ball-too-large", ["size", "--seed", "5", "--ball-radius-error", "0.05"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4", "--mpe", "0.05"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4, limit=0.05), "does-not-conform"),
    ("size-no-limit", ["size", "--seed", "3"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4), "no-limit"),
    ("size-one-position", ["size", "--seed", "4", "--positions", "1"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4", "--mpe", "10"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4, limit=10), "poor"),
    ("size-too-few-points", ["size", "--seed", "6", "--points", "5"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "25.4", "--mpe", "10"],
     lambda r: verrin.verify_size_form(r, PROBE, 25.4, limit=10), "poor"),
    ("size-wrong-diameter", ["size", "--seed", "3"],
     ["size", "--probe", PROBE_TEXT, "--sphere-diameter", "30", "--mpe", "10"],
     lambda r: verrin.verify_size_form(r, PROBE, 30.0, limit=10), "poor"),
    ("location-conforms", ["location", "--seed", "7"],
     ["location", "--probe", "0,0,150", "--mpe", "0.1"],
     lambda r: verrin.verify_location(r, PROBE[:3], limit=0.1), "conforms"),
    ("location-articulation-error", ["location", "--seed", "7", "--articulation-error", "0.2"],
     ["location", "--probe", "0,0,150", "--mpe", "0.1"],
     lambda r: verrin.verify_location(r, PROBE[:3], limit=0.1), "does-not-conform"),
    ("location-two-articulations", ["location", "--seed", "7", "--positions", "2"],
     ["location", "--probe", "0,0,150,1.5", "--mpe", "10"],
     lambda r: verrin.verify_location(r, PROBE, limit=10), "poor"),
    ("length-conforms", ["length", "--seed", "8"],
     ["length", "--probe", "0,0,150", "--length", "500", "--length-u", "0.002", "--mpe", "0.1"],
     lambda r: verrin.verify_length(r, PROBE[:3], 500, 0.002, limit=0.1), "conforms"),
    ("length-scale-error", ["length", "--seed", "9", "--scale-error", "2e-4"],
     ["length", "--probe", "0,0,150", "--length", "500", "--length-u", "0.002", "--mpe", "0.05"],
     lambda r: verrin.verify_length(r, PROBE[:3], 500, 0.002, limit=0.05), "does-not-conform"),
    ("length-another-bar", ["length", "--seed", "8"],
     ["length", "--probe", "0,0,150", "--length", "300", "--mpe", "10"],
     lambda r: verrin.verify_length(r, PROBE[:3], 300, limit=10), "poor"),
]


@pytest.mark.parametrize("name, simulated, options, call, verdict", CASES,
                         ids=[c[0] for c in CASES])
def test_a_file_gives_what_the_command_gives(tmp_path, name, simulated, options, call, verdict):
    path = simulate(tmp_path, f"{name}.csv", *simulated)
    done = run_command("verify", options[0], path, *options[1:], "--json")
    assert done.returncode in (0, 1, 6), done.stderr
    expected = json.loads(done.stdout)
    assert expected["verdict"] == verdict
    result = call(path)
    same(result.as_dict(), expected)
    assert result.verdict == ("poor recording" if verdict == "poor"
                              else verdict.replace("-", " ").replace("no limit", "no limit given"))
    if verdict == "poor":
        # A poor recording never conforms, whatever its limit.
        assert not result.good and result.reasons
        assert result.decision != verrin.Conformity.CONFORMS
        assert all(f.decision != verrin.Conformity.CONFORMS for f in result.figures)


@pytest.mark.parametrize("name, simulated, options, call, verdict", CASES,
                         ids=[c[0] for c in CASES])
def test_arrays_with_their_positions_give_the_figures_of_the_file(tmp_path, name, simulated,
                                                                  options, call, verdict):
    path = simulate(tmp_path, f"{name}.csv", *simulated)
    recording = verrin.read_verification_recording(path)
    from_file = call(path)
    test = from_file.test
    # A plain array with plain lists of labels: what a caller of its own has.
    array = np.array(recording.readings)
    kwargs = {"positions": recording.positions.tolist()}
    if test == "length":
        kwargs["ends"] = recording.ends.tolist()
    probe = from_file.probe if math.isfinite(from_file.probe[3]) else from_file.probe[:3]
    limit = from_file.figures[0].limit
    if test == "size":
        from_array = verrin.verify_size_form(array, probe, from_file.artefact,
                                             from_file.artefact_uncertainty, limit=limit,
                                             form_limit=from_file.figures[1].limit, **kwargs)
    elif test == "location":
        from_array = verrin.verify_location(array, probe, limit=limit, **kwargs)
    else:
        from_array = verrin.verify_length(array, probe, from_file.artefact,
                                          from_file.artefact_uncertainty, limit=limit, **kwargs)
    a, b = from_array.as_dict(), from_file.as_dict()
    assert a["file"] is None and b["file"] == path
    for group in a["articulations" if test == "location" else "positions"]:
        assert "line" not in group
    for group in b["articulations" if test == "location" else "positions"]:
        del group["line"]
    a["file"] = b["file"]
    same(a, b)


@pytest.mark.parametrize("labels, reason", [
    ([1] * 30, "too-few-positions"),                 # one position
    ([1] * 5 + [2] * 5 + [3] * 20, "too-few-points"),  # two positions of 5 points
])
def test_poor_arrays_are_judged_poor_with_a_loose_limit(tmp_path, labels, reason):
    path = simulate(tmp_path, "good.csv", "size", "--seed", "11", "--positions", "3")
    readings = verrin.read_verification_recording(path).readings[:len(labels)]
    result = verrin.verify_size_form(readings, PROBE, 25.4, limit=100.0, positions=labels)
    assert not result.good
    assert reason in result.reasons
    assert result.verdict == "poor recording"
    assert result.decision != verrin.Conformity.CONFORMS


@pytest.fixture(scope="module")
def size_file(tmp_path_factory):
    return simulate(tmp_path_factory.mktemp("size"), "size.csv", "size", "--seed", "3")


def readings_of(path):
    return verrin.read_verification_recording(path)


@pytest.mark.parametrize("call, words", [
    (lambda r: verrin.verify_size_form(r.readings, PROBE, float("nan"), positions=r.positions),
     "diameter"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 0.0, positions=r.positions),
     "diameter"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, -25.4, positions=r.positions),
     "diameter"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, -0.001, positions=r.positions),
     "uncertainty"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, float("inf"),
                                       positions=r.positions), "uncertainty"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, limit=0.0,
                                       positions=r.positions), "limit"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, limit=float("nan"),
                                       positions=r.positions), "limit"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, form_limit=-1,
                                       positions=r.positions), "form_limit"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE[:3], 25.4, positions=r.positions),
     "probe"),
    (lambda r: verrin.verify_size_form(r.readings, (0, 0, 150, 0), 25.4, positions=r.positions),
     "radius"),
    (lambda r: verrin.verify_size_form(r.readings, (0, float("nan"), 150, 1.5), 25.4,
                                       positions=r.positions), "probe"),
    (lambda r: verrin.verify_size_form(r.readings, (0, 0, 2e5, 1.5), 25.4,
                                       positions=r.positions), "probe"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4), "positions"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, positions=r.positions[:-1]),
     "positions"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, positions=r.positions + 0.5),
     "positions"),
    (lambda r: verrin.verify_size_form(r.readings, PROBE, 25.4, positions=-r.positions),
     "positions"),
    (lambda r: verrin.verify_location(r.readings, (0, 0), positions=r.positions), "probe"),
    (lambda r: verrin.verify_length(r.readings, PROBE[:3], 500, positions=r.positions),
     "ends"),
    (lambda r: verrin.verify_length(r.readings, PROBE[:3], 500, positions=r.positions,
                                    ends=np.full(len(r.positions), 3)), "ends"),
    (lambda r: verrin.verify_length(r.readings, PROBE[:3], float("inf"),
                                    positions=r.positions, ends=np.ones(len(r.positions))),
     "length"),
    (lambda r: verrin.verify_location(np.where(np.arange(6) == 2, np.nan, r.readings),
                                      PROBE[:3], positions=r.positions), "not finite"),
    (lambda r: verrin.verify_location(np.where(np.arange(6) == 0, 1e6, r.readings),
                                      PROBE[:3], positions=r.positions), "out of range"),
    (lambda r: verrin.verify_location(np.zeros((0, 6)), PROBE[:3], positions=[]),
     "no readings"),
])
def test_bad_values_are_refused_before_the_library(size_file, call, words):
    with pytest.raises(ValueError, match=words):
        call(readings_of(size_file))


def test_a_missing_file_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        verrin.verify_size_form(str(tmp_path / "none.csv"), PROBE, 25.4)
    with pytest.raises(FileNotFoundError):
        verrin.read_verification_recording(tmp_path / "none.csv")


@pytest.mark.parametrize("text, line, words", [
    # A calibration recording: readings, but no position lines.
    (None, 11, 'above the first "# position N"'),
    ("# position 1\n1 2 3 0 0 0\n# position x\n1 2 3 0 0 0\n", 3, "a position line is"),
    ("# position 1 end 3\n1 2 3 0 0 0\n", 1, "a position line is"),
    ("# position 1 end 1 more\n1 2 3 0 0 0\n", 1, "a position line is"),
    ("# position 1234567890\n1 2 3 0 0 0\n", 1, "a position line is"),
    ("1 2 3 0 0 0\n# position 1\n1 2 3 0 0 0\n", 1, 'above the first "# position N"'),
])
def test_a_recording_without_sound_position_lines_is_refused(tmp_path, text, line, words):
    path = SAMPLE if text is None else str(tmp_path / "bad.csv")
    if text is not None:
        with open(path, "w") as f:
            f.write(text)
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.verify_size_form(path, PROBE, 25.4, limit=1.0)
    assert caught.value.errors[0][0] == line
    assert words in caught.value.errors[0][1]
    # The command refuses it too, and computes nothing.
    done = run_command("verify", "size", path, "--probe", PROBE_TEXT, "--sphere-diameter",
                       "25.4", "--json")
    assert done.returncode == 2 and done.stdout == ""
    assert f":{line}: {caught.value.errors[0][1]}" in done.stderr


def test_position_lines_are_read_as_the_command_reads_them(tmp_path, size_file):
    # Lone CR line ends, "#position", tabs, and an "end" line the size test ignores.
    with open(size_file, "rb") as f:
        lines = f.read().split(b"\n")
    changed = []
    for text in lines:
        if text == b"# position 2":
            text = b"#position\t2 end 1"
        elif text == b"# position 3":
            text = b"  #\t position   3\t"
        changed.append(text)
    path = tmp_path / "cr.csv"
    path.write_bytes(b"\r".join(changed))
    done = run_command("verify", "size", str(path), "--probe", PROBE_TEXT, "--sphere-diameter",
                       "25.4", "--mpe", "0.1", "--json")
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    assert expected["groups"] == 3 and [g["label"] for g in expected["positions"]] == [1, 2, 3]
    same(verrin.verify_size_form(str(path), PROBE, 25.4, limit=0.1).as_dict(), expected)


def cap_readings(half_angle, centre, label):
    """The pattern's 25 touches (pole, rings of 4, 4, 8, 8) squeezed onto a
    cap of half_angle degrees about +Z, ball centres of a 25.4 mm sphere and a
    1.5 mm ball (probe offset zero), with a little noise."""
    rows = []
    k = 0
    for fraction, count in ((0.0, 1), (0.25, 4), (0.5, 4), (0.75, 8), (1.0, 8)):
        polar = math.radians(fraction * half_angle)
        for j in range(count):
            azimuth = 2 * math.pi * j / count + 0.3 * fraction
            radius = 14.2 + 0.002 * math.sin(12.9898 * (k + 31 * label))
            rows.append((centre[0] + radius * math.sin(polar) * math.cos(azimuth),
                         centre[1] + radius * math.sin(polar) * math.sin(azimuth),
                         centre[2] + radius * math.cos(polar), 10.0 * k, 90.0, 5.0 * k))
            k += 1
    return rows


@pytest.mark.parametrize("half_angle, poor", [(30.0, True), (40.0, True), (60.0, False),
                                              (90.0, False)])
def test_touches_on_a_small_cap_are_poor_as_the_command_says(tmp_path, half_angle, poor):
    places = ((300.0, 200.0, -100.0), (-250.0, 400.0, 50.0), (100.0, -350.0, 300.0))
    text, rows, labels = "", [], []
    for label, centre in enumerate(places, start=1):
        group = cap_readings(half_angle, centre, label)
        text += f"# position {label}\n" + "".join(
            " ".join(repr(v) for v in row) + "\n" for row in group)
        rows += group
        labels += [label] * len(group)
    path = tmp_path / "cap.csv"
    path.write_text(text)
    done = run_command("verify", "size", str(path), "--probe", "0,0,0,1.5", "--sphere-diameter",
                       "25.4", "--mpe", "10", "--json")
    expected = json.loads(done.stdout)
    result = verrin.verify_size_form(str(path), (0, 0, 0, 1.5), 25.4, limit=10.0)
    same(result.as_dict(), expected)
    from_array = verrin.verify_size_form(np.array(rows), (0, 0, 0, 1.5), 25.4, limit=10.0,
                                         positions=labels)
    assert ("poor-coverage" in from_array.reasons) == poor
    if poor:
        assert done.returncode == 1
        assert result.reasons == ("poor-coverage",) and result.verdict == "poor recording"
        assert result.decision != verrin.Conformity.CONFORMS
    else:
        assert done.returncode == 0 and result.verdict == "conforms"
