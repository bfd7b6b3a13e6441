"""The uncertainty of a calibration through the module: the figures of
``verrin calibrate --uncertainty --json`` on the same readings, options and
seed, to the bit; bad options refused with ValueError before the library sees
them; and bad data (too few readings, a gross reading, top-only touches)
never called fit for purpose.

Run by CTest with VERRIN_LIBRARY, VERRIN_ANALYSIS_LIBRARY, VERRIN_COMMAND and
VERRIN_SOURCE_DIR set, and the module's folder on PYTHONPATH.
"""

import json
import math
import os
import signal
import struct
import subprocess
import sys

import numpy as np
import pytest

import verrin

COMMAND = os.environ["VERRIN_COMMAND"]


def run_command(*args):
    return subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=300)


def same(value, theirs):
    """A double against the command's JSON number (null for NaN), bit for bit."""
    if theirs is None:
        return math.isnan(value)
    return struct.pack("<d", float(value)) == struct.pack("<d", float(theirs))


def assert_xyz(values, expected, what):
    for value, axis in zip(values, "xyz"):
        assert same(value, expected[axis]), (what, axis, value, expected[axis])


def assert_region(region, expected, what):
    assert_xyz(region.centre, expected["centre"], what + " centre")
    assert_xyz(region.standard_uncertainty, expected["standardUncertainty"], what + " u")
    assert same(region.expanded_uncertainty, expected["expandedUncertainty"]), what
    assert same(region.coverage_factor, expected["coverageFactor"]), what
    for k in range(3):
        assert same(region.semi_axes[k], expected["semiAxes"][k]), (what, k)
        for m in range(3):
            assert same(region.axes[k, m], expected["axes"][k][m]), (what, k, m)
            assert same(region.covariance[k, m], expected["covariance"][k][m]), (what, k, m)
        low, high = expected["intervals"]["xyz"[k]]
        assert same(region.intervals[k, 0], low) and same(region.intervals[k, 1], high), what


@pytest.fixture(scope="module")
def readings_file(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("u") / "u.csv")
    done = run_command("simulate", "--seed", "7", "--count", "60", "-o", path)
    assert done.returncode == 0, done.stderr
    return path


# (the command's options, the module's keyword arguments)
CASES = {
    "fixed trials, every input": (
        ["--sphere-diameter", "12.7", "--sphere-diameter-u", "0.002", "--probe-diameter-u",
         "0.003", "--arm-sigma", "0.005", "--temperature", "21.5", "--temperature-u", "0.5",
         "--trials", "20000", "--seed", "3", "--tolerance", "0.5"],
        dict(sphere_diameter=12.7, sphere_diameter_u=0.002, probe_diameter_u=0.003,
             arm_sigma=0.005, temperature=21.5, temperature_u=0.5, trials=20000, seed=3,
             tolerance=0.5)),
    "linearised, tight tolerance": (
        ["--no-monte-carlo", "--tolerance", "0.001"],
        dict(monte_carlo=False, tolerance=0.001)),
    "adaptive": (["--uncertainty", "--seed", "11"], dict(seed=11)),
}


@pytest.mark.parametrize("options, kwargs", CASES.values(), ids=CASES.keys())
def test_uncertainty_gives_the_commands_bits(readings_file, options, kwargs):
    done = run_command("calibrate", readings_file, "--target", "0.05", "--json", *options)
    assert done.returncode in (0, 3), done.stderr
    expected_all = json.loads(done.stdout)
    expected = expected_all["uncertainty"]
    readings = verrin.read_readings(readings_file)
    # The command calibrates with the certificate's radius, corrected to the
    # temperature: so does the module's calibration here.
    sphere = None
    if "sphere_diameter" in kwargs:
        r = kwargs["sphere_diameter"] / 2.0
        if "temperature" in kwargs:
            r = r * (1.0 + 11.5e-6 * (kwargs["temperature"] - 20.0))
        sphere = r
    result = verrin.calibrate(readings_file, target=0.05, sphere=sphere)
    assert_xyz(result.probe[:3], expected_all["probe"], "probe")
    u = verrin.calibration_uncertainty(result, readings, **kwargs)

    assert u.computed == expected["computed"]
    assert list(u.reasons) == expected["reasons"]
    assert u.readings == expected["readings"] == 60
    assert u.degrees_of_freedom == expected["degreesOfFreedom"]
    assert_xyz(u.probe, expected["probe"], "optimum")
    assert_xyz(u.sphere, expected["sphere"], "centre")
    for name, key in (("sphere_radius", "sphereRadius"), ("rms", "rms"),
                      ("scatter", "scatter"), ("reading_uncertainty", "readingUncertainty"),
                      ("effective_degrees_of_freedom", "effectiveDegreesOfFreedom")):
        assert same(getattr(u, name), expected[key]), name
    # The budget, largest contribution to the offset first.
    assert [c.source for c in u.budget] == [s["source"] for s in expected["budget"]]
    for ours, theirs in zip(u.budget, expected["budget"]):
        assert ours.name == theirs["name"] and ours.unit == theirs["unit"]
        assert ("A" if ours.type_a else "B") == theirs["type"]
        assert same(ours.standard_uncertainty, theirs["standardUncertainty"])
        assert same(ours.probe, theirs["probe"]) and same(ours.sphere, theirs["sphere"])
        assert_xyz(ours.probe_components, theirs["probeComponents"], ours.source)
    assert [c.probe for c in u.budget] == sorted((c.probe for c in u.budget), reverse=True)
    assert u.largest_contributor is u.budget[0]
    for a in range(6):
        for b in range(6):
            assert same(u.covariance[a, b], expected["linearised"]["covariance"][a][b])
    assert_region(u.linearised_probe, expected["linearised"]["probe"], "linearised offset")
    assert_region(u.linearised_sphere, expected["linearised"]["sphere"], "linearised centre")
    if expected["monteCarlo"] is None:
        assert u.monte_carlo_probe is None and u.monte_carlo_sphere is None
        assert u.probe_region is u.linearised_probe
    else:
        mc = expected["monteCarlo"]
        assert u.trials == mc["trials"] and u.failed_trials == mc["failedTrials"]
        assert u.adaptive == mc["adaptive"] and u.stabilised == mc["stabilised"]
        assert u.partial == mc["partial"] is False
        assert same(u.probe_tolerance, mc["probeTolerance"])
        assert_region(u.monte_carlo_probe, mc["probe"], "Monte Carlo offset")
        assert_region(u.monte_carlo_sphere, mc["sphere"], "Monte Carlo centre")
    assert u.linear_valid == expected["validation"]["linearValid"]
    assert same(u.validation_difference, expected["validation"]["difference"])
    # Leave-one-out, reading by reading, with the file's lines.
    loo = expected["leaveOneOut"]
    assert same(u.leave_one_out_rms, loo["rms"]) and same(u.leave_one_out_max, loo["max"])
    assert int(u.lines[u.leave_one_out_max_index]) == loo["maxLine"]
    assert len(u.leave_one_out) == len(loo["readings"]) == 60
    for k, theirs in enumerate(loo["readings"]):
        assert same(u.residuals[k], theirs["residual"]), k
        assert same(u.leave_one_out[k], theirs["predicted"]), k
        assert int(u.lines[k]) == theirs["line"]
    # The decision and the figure it was taken on.
    d = expected["decision"]
    assert u.tolerance == d["tolerance"] and same(u.figure, d["figure"])
    assert same(u.figure_u, d["figureU"])
    assert u.decision.text == d["conformity"]
    assert u.fit_for_purpose == d["fitForPurpose"]
    assert u.expanded_uncertainty == u.probe_region.expanded_uncertainty > 0.0
    assert same(u.figure, u.probe_region.semi_axes[0])
    assert u.probe_region.contains(u.probe_region.centre)


GOOD = np.array([(300 + i, 200 - i, -100 + i, 10.0 * i, 90.0, 5.0 * i) for i in range(8)])
BALLS = ((0, 0, 150, 1.5), (300, 200, -100, 6.35))


@pytest.mark.parametrize("kwargs, message", [
    (dict(arm_sigma=math.nan), "arm_sigma must be finite"),
    (dict(arm_sigma=0.0), "arm_sigma must be a number above 0"),
    (dict(arm_sigma=math.inf), "arm_sigma must be finite"),
    (dict(sphere_diameter=12.7), "go together"),
    (dict(sphere_diameter_u=0.002), "go together"),
    (dict(sphere_diameter=-12.7, sphere_diameter_u=0.002), "sphere_diameter must be a number"),
    (dict(probe_diameter_u=-0.003), "probe_diameter_u must be a number above 0"),
    (dict(temperature=math.nan), "temperature must be finite"),
    (dict(temperature=1500.0), "temperature must be within"),
    (dict(temperature_u=0.0), "temperature_u must be a number above 0"),
    (dict(expansion=0.01), "expansion must be within"),
    (dict(tolerance=-0.05), "tolerance must be a number above 0"),
    (dict(tolerance=math.inf), "tolerance must be finite"),
    (dict(seed=-1), "seed must be"),
    (dict(trials=0), "trials must be within"),
    (dict(trials=10 ** 8), "trials must be within"),
    (dict(threads=65), "threads must be within"),
    (dict(relative_tolerance=0.9), "relative_tolerance must be within"),
    (dict(batch_size=10), "batch_size must be at least 100"),
])
def test_bad_options_are_value_errors(kwargs, message):
    with pytest.raises(ValueError, match=message):
        verrin.uncertainty(GOOD, *BALLS, **kwargs)


@pytest.mark.parametrize("readings, probe, sphere, message", [
    (np.where(np.arange(48).reshape(8, 6) == 13, np.nan, GOOD), *BALLS,
     "reading 2 \\(0-based\\), field 2 \\(Y\\) is not finite"),
    (np.where(np.arange(48).reshape(8, 6) == 0, 2e5, GOOD), *BALLS, "out of range"),
    (GOOD, (0, 0, 150, -1.5), BALLS[1], "probe: the radius R must be positive"),
    (GOOD, BALLS[0], (300, math.inf, -100, 6.35), "sphere: the values must be finite"),
])
def test_bad_inputs_are_value_errors(readings, probe, sphere, message):
    with pytest.raises(ValueError, match=message):
        verrin.uncertainty(readings, probe, sphere)


def simulated(tmp_path, name, *options):
    path = str(tmp_path / name)
    done = run_command("simulate", "--seed", "5", *options, "-o", path)
    assert done.returncode == 0, done.stderr
    return path


# Bad data with a loose tolerance (10 mm, far above any figure a sound
# calibration has): each must still be refused, never called fit for purpose.
def test_bad_data_is_never_fit_for_purpose(tmp_path):
    # Six readings: nothing to scatter, nothing worked out.
    few = verrin.read_readings(simulated(tmp_path, "few.csv", "--count", "6"))
    u = verrin.uncertainty(few, *BALLS, tolerance=10.0)
    assert not u.computed and "too-few-readings" in u.reasons
    assert u.fit_for_purpose is False and u.decision != verrin.Conformity.CONFORMS

    # A reading 5 mm off: the scatter grows, and at a tolerance the sound
    # readings meet, the calibration is not fit.
    sound = simulated(tmp_path, "sound.csv", "--count", "60")
    gross = simulated(tmp_path, "gross.csv", "--count", "60", "--outliers", "1",
                      "--outlier-size", "5")
    fits = {}
    for name, path in (("sound", sound), ("gross", gross)):
        result = verrin.calibrate(path, target=0.05)
        u = verrin.calibration_uncertainty(result, verrin.read_readings(path),
                                           monte_carlo=False, tolerance=0.05)
        fits[name] = (u.fit_for_purpose, u.expanded_uncertainty)
    assert fits["sound"][0] is True, fits
    assert fits["gross"][0] is False, fits
    assert fits["gross"][1] > 10 * fits["sound"][1], fits

    # Touches from the top only: the check rejects the calibration (poor
    # coverage, the library's answer away from the optimum) while the
    # optimum's own uncertainty is small enough for the tolerance: the
    # calibration is not fit for purpose all the same.
    top = simulated(tmp_path, "top.csv", "--count", "30", "--groups", "1")
    result = verrin.calibrate(top, target=0.05)
    assert not result.accepted and "poor-coverage" in result.reasons
    u = verrin.calibration_uncertainty(result, verrin.read_readings(top), tolerance=0.05)
    assert u.decision == verrin.Conformity.CONFORMS, (u.reasons, u.figure)
    assert u.calibration_accepted is False
    assert u.fit_for_purpose is False


# Ctrl-C while the Monte Carlo of ten million trials runs on one thread (many
# seconds of work): the child stops within a chunk of trials and raises
# KeyboardInterrupt, returning no figures. It says on standard output when it
# calls; the signal lands then, in the Monte Carlo (or, as Python's own
# handler does, just before it).
CHILD = """
import sys
import verrin
readings = verrin.read_readings(sys.argv[1])
try:
    print("calling", flush=True)
    u = verrin.uncertainty(readings, (0, 0, 150, 1.5), (300, 200, -100, 6.35),
                           trials=10_000_000, threads=1)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(130)
print("finished", u.trials, flush=True)
"""


def test_ctrl_c_stops_the_monte_carlo(readings_file):
    child = subprocess.Popen([sys.executable, "-c", CHILD, readings_file],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "calling\n"
        child.send_signal(signal.SIGINT)
        # A guard against a hang, not a measure: the whole run takes minutes.
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == 130, (out, err)
    assert out == "interrupted\n", (out, err)
    # Python's handler is back in place after the call: the child ended
    # through KeyboardInterrupt, not through the note-taking handler.
    assert "Traceback" not in err, err
