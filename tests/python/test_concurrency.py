"""Calibrations from many threads: the library has one calibration context
per process and process-wide setters, so the module runs them one at a time.
Concurrent callers must get exactly the answers (and the logs) of the same
calls made one after the other, and no call may reach the run in progress.

Run by CTest with VERRIN_LIBRARY, VERRIN_ANALYSIS_LIBRARY and VERRIN_SOURCE_DIR
set, and the module's folder on PYTHONPATH.
"""

import concurrent.futures
import os
import struct
import threading
import time

import numpy as np
import pytest

import verrin

SOURCE = os.environ["VERRIN_SOURCE_DIR"]
SAMPLE = os.path.join(SOURCE, "examples", "sample-readings.csv")


def bits(value):
    if isinstance(value, float):
        return struct.pack("<d", value).hex()
    if isinstance(value, dict):
        return {k: bits(v) for k, v in value.items() if k != "seconds"}
    if isinstance(value, list):
        return [bits(v) for v in value]
    return value


def jobs():
    """Calls that differ in every process-wide setting: the target, the form
    and the log names, and in their readings."""
    readings = verrin.read_readings(SAMPLE)
    shuffled = readings.array[::-1].copy()
    return [
        dict(readings=SAMPLE, target=0.05),
        dict(readings=SAMPLE, target=0.005, form="list"),
        dict(readings=SAMPLE, target=0.02, log=True),
        dict(readings=shuffled, probe=readings.probe, sphere=readings.sphere, target=0.03,
             log=True),
        dict(readings=readings.array[:120], probe=1.5, sphere=6.35, target=0.08),
        dict(readings=SAMPLE, target=0.1, form="list", log=True),
    ]


def run(job, folder, name):
    kwargs = {k: v for k, v in job.items() if k != "log"}
    if job.get("log"):
        kwargs["probe_log"] = os.path.join(folder, f"{name}-probe.log")
        kwargs["sphere_log"] = os.path.join(folder, f"{name}-sphere.log")
    result = verrin.calibrate(**kwargs)
    logs = None
    if job.get("log"):
        logs = [open(kwargs[k], "rb").read() for k in ("probe_log", "sphere_log")]
    return bits(result.as_dict()), logs


def test_eight_threads_get_the_sequential_answers_to_the_bit(tmp_path):
    work = jobs()
    sequential = [run(job, str(tmp_path), f"seq{i}") for i, job in enumerate(work)]
    # Each job four times, in an order that mixes them.
    order = [i for _ in range(4) for i in range(len(work))]
    order = order[1::2] + order[::2]
    start = threading.Barrier(8)

    def threaded(k, i):
        if k < 8:
            start.wait()  # the first eight calls begin together
        return i, run(work[i], str(tmp_path), f"thread{k}")

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        done = list(pool.map(threaded, range(len(order)), order))
    assert len(done) == len(order)
    for i, (report, logs) in done:
        assert report == sequential[i][0], f"job {i} differs from its sequential run"
        assert logs == sequential[i][1], f"job {i}'s logs differ from its sequential run"
    assert sequential[0][0] != sequential[1][0]


def slow_readings():
    # One bad touch makes the sample slow to converge on a loose target: a
    # run that lasts until it is stopped.
    readings = verrin.read_readings(SAMPLE)
    array = readings.array.copy()
    hits = np.argwhere(array == 50.451248)
    assert len(hits) == 1
    array[tuple(hits[0])] = 0.0
    return array, readings.probe, readings.sphere


def wait_for(predicate, what):
    for _ in range(20000):
        if predicate():
            return
        time.sleep(0.001)
    pytest.fail(f"never: {what}")


def test_calls_during_a_run_do_not_reach_it(tmp_path):
    array, probe, sphere = slow_readings()
    slow_log = tmp_path / "slow-probe.log"
    stop = threading.Event()
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        slow = pool.submit(verrin.calibrate, array, probe=probe, sphere=sphere, target=0.5,
                           probe_log=str(slow_log), stop=stop)
        wait_for(slow_log.exists, "the slow run's log appears")
        # Refused at once, without waiting for the run, and without a trace.
        refused_log = tmp_path / "refused.log"
        bad = array.copy()
        bad[3, 2] = np.nan
        for kwargs in (dict(readings=bad, probe=probe, sphere=sphere),
                       dict(readings=SAMPLE, target=-1.0),
                       dict(readings=SAMPLE, sphere_log="s" * 256),
                       dict(readings=SAMPLE, form="tree")):
            with pytest.raises(ValueError):
                verrin.calibrate(probe_log=str(refused_log), **kwargs)
        # A good call waits for the run in progress rather than being refused
        # by the library after setting its target and log names.
        waiting_log = tmp_path / "waiting-probe.log"
        waiting = pool.submit(verrin.calibrate, SAMPLE, target=0.02,
                              probe_log=str(waiting_log))
        time.sleep(0.2)
        assert not waiting.done() and not waiting_log.exists()
        assert not slow.done()
        stop.set()
        stopped = slow.result(timeout=120)
        result = waiting.result(timeout=120)
    assert stopped.aborted and not stopped.accepted
    assert not refused_log.exists()
    alone_log = tmp_path / "alone-probe.log"
    alone = verrin.calibrate(SAMPLE, target=0.02, probe_log=str(alone_log))
    assert bits(result.as_dict()) == bits(alone.as_dict())
    assert waiting_log.read_bytes() == alone_log.read_bytes()


def test_a_stop_set_before_the_call_aborts_it():
    stop = threading.Event()
    stop.set()
    array, probe, sphere = slow_readings()
    result = verrin.calibrate(array, probe=probe, sphere=sphere, target=0.5, stop=stop)
    assert result.aborted and not result.accepted
