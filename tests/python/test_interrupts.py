"""Ctrl-C at any moment of a calibration: a child calibrates again and again
while SIGINTs reach it at random moments, some inside the start call, some
while it waits, some as it reads the results. Whatever the library may still
read must live until its done event is seen: the child must not crash, and
every run that was not stopped must give the answer of an undisturbed run.

The AddressSanitizer build runs this file alone (python_interrupts_asan), the
library built with the sanitizer and its runtime preloaded, so that memory
freed under the library's worker is found, not just a crash.

Run by CTest with VERRIN_LIBRARY, VERRIN_ANALYSIS_LIBRARY and VERRIN_SOURCE_DIR
set, and the module's folder on PYTHONPATH.
"""

import json
import os
import random
import signal
import subprocess
import sys
import time

SOURCE = os.environ["VERRIN_SOURCE_DIR"]
SAMPLE = os.path.join(SOURCE, "examples", "sample-readings.csv")
SIGNALLING_SECONDS = 3.0

# The child: one KeyboardInterrupt per calibration at most, raised only while
# calibrate runs (armed), so that none lands in the child's own bookkeeping.
CHILD = r"""
import json, os, signal, struct, sys
import verrin

stop_file, sample = sys.argv[1], sys.argv[2]
readings = verrin.read_readings(sample)
rows = [tuple(r) for r in readings]
armed = False
signals = 0

def interrupted(number, frame):
    global armed, signals
    signals += 1
    if armed:
        armed = False
        raise KeyboardInterrupt

def key(result):
    report = result.as_dict()
    del report["seconds"]
    return json.dumps(report, sort_keys=True, default=repr)

forms = ("array", "list")
expected = {form: key(verrin.calibrate(rows, probe=readings.probe, sphere=readings.sphere,
                                       target=0.05, form=form)) for form in forms}
signal.signal(signal.SIGINT, interrupted)
print("ready", flush=True)
runs = aborted = escaped = wrong = 0
while not os.path.exists(stop_file):
    form = forms[runs % 2]
    try:
        armed = True
        result = verrin.calibrate(rows, probe=readings.probe, sphere=readings.sphere,
                                  target=0.05, form=form)
        armed = False
    except KeyboardInterrupt:
        escaped += 1  # raised before the run began or after its results were read
        continue
    runs += 1
    if result.aborted:
        aborted += 1
    elif key(result) != expected[form]:
        wrong += 1
signal.signal(signal.SIGINT, signal.SIG_IGN)
print(json.dumps({"runs": runs, "aborted": aborted, "escaped": escaped, "wrong": wrong,
                  "signals": signals}), flush=True)
"""


def test_random_sigints_during_calibrations(tmp_path):
    stop_file = tmp_path / "stop"
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(stop_file), SAMPLE],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready", child.stderr.read()
        chance = random.Random(20)
        sent = 0
        end = time.monotonic() + SIGNALLING_SECONDS
        while time.monotonic() < end and child.poll() is None:
            # Mostly a few milliseconds apart; now and then a pause in which
            # whole runs finish undisturbed between disturbed ones.
            pause = 0.1 if chance.random() < 0.03 else chance.uniform(0.0, 0.004)
            time.sleep(pause)
            child.send_signal(signal.SIGINT)
            sent += 1
        stop_file.touch()
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert "AddressSanitizer" not in err, err
    assert child.returncode == 0, err
    counts = json.loads(out.splitlines()[-1])
    assert counts["wrong"] == 0, counts
    # The signals did reach calibrations in progress, and runs went on after.
    assert counts["aborted"] > 0 and counts["runs"] > counts["aborted"], counts
    assert counts["signals"] > 0 and sent > 0
    if os.environ.get("VERRIN_EXPECT_ASAN"):
        assert os.environ.get("LD_PRELOAD", "").endswith(".so"), "the sanitizer is not loaded"
