#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_verification (verification_fuzz.cpp):
recordings the simulated arm makes (verrin simulate --verify) and a few
hostile ones by hand, each after the target's flags byte and eight doubles.

Usage: tests/fuzz/make_verification_corpus.py VERRIN_COMMAND [OUTPUT_DIR]
(default tests/fuzz/corpus/verification)."""

import math
import os
import struct
import subprocess
import sys

SIZE, LOCATION, LENGTH = 0, 1, 2
NO_LIMIT, OWN_FORM_LIMIT = 4, 8


def header(flags, probe=(0.0, 0.0, 150.0, 1.5), artefact=25.4, u=0.001, limit=0.1,
           form_limit=0.2):
    return struct.pack("<B8d", flags, *probe, artefact, u, limit, form_limit)


def simulated(command, *args):
    done = subprocess.run([command, "simulate", "--verify", *args], capture_output=True,
                          check=True)
    return done.stdout


def readings(count, x=300.0, step=1.0):
    return "".join(f"{x + step * i} 200 -100 {10 * i} 90 {5 * i}\n" for i in range(count))


def cap(half_angle, centre):
    """The pattern's 25 touches squeezed onto a cap of half_angle degrees
    about +Z: ball centres of a 25.4 mm sphere and a 1.5 mm ball."""
    rows, k = "", 0
    for fraction, count in ((0.0, 1), (0.25, 4), (0.5, 4), (0.75, 8), (1.0, 8)):
        polar = math.radians(fraction * half_angle)
        for j in range(count):
            azimuth = 2 * math.pi * j / count
            x = centre[0] + 14.2 * math.sin(polar) * math.cos(azimuth)
            y = centre[1] + 14.2 * math.sin(polar) * math.sin(azimuth)
            z = centre[2] + 14.2 * math.cos(polar)
            rows += f"{x!r} {y!r} {z!r} {10 * k} 90 {5 * k}\n"
            k += 1
    return rows


def main():
    command = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__),
                                                             "corpus", "verification")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "size-good": header(SIZE) + simulated(command, "size", "--seed", "1"),
        "size-form-limit": header(SIZE | OWN_FORM_LIMIT) + simulated(
            command, "size", "--seed", "2", "--lobing", "0.02", "--points", "12"),
        "size-one-position-loose-limit": header(SIZE, limit=100.0) + simulated(
            command, "size", "--seed", "3", "--positions", "1"),
        "size-few-points": header(SIZE) + simulated(command, "size", "--seed", "4",
                                                    "--points", "6"),
        "size-wrong-diameter": header(SIZE, artefact=30.0) + simulated(
            command, "size", "--seed", "5", "--positions", "2", "--points", "10"),
        "size-no-limit-ball-error": header(SIZE | NO_LIMIT) + simulated(
            command, "size", "--seed", "6", "--ball-radius-error", "0.05", "--points", "10"),
        "location-good": header(LOCATION) + simulated(command, "location", "--seed", "7",
                                                      "--points", "10"),
        "location-articulation-error": header(LOCATION, limit=0.05) + simulated(
            command, "location", "--seed", "8", "--articulation-error", "0.2", "--points", "10"),
        "length-good": header(LENGTH, artefact=500.0) + simulated(
            command, "length", "--seed", "9", "--positions", "3", "--points", "10"),
        "length-scale-error": header(LENGTH, artefact=500.0, limit=0.05) + simulated(
            command, "length", "--seed", "10", "--scale-error", "2e-4", "--positions", "2",
            "--points", "10"),
        # By hand: what a file of another kind, or a hostile one, holds.
        "hostile-no-position-lines": header(SIZE) + readings(12).encode(),
        "hostile-bad-position-line": header(SIZE) + (
            "# position 1\n" + readings(10) + "# position x\n" + readings(10)).encode(),
        "hostile-end-three": header(LENGTH, artefact=500.0) + (
            "# position 1 end 3\n" + readings(10)).encode(),
        "hostile-one-end-only": header(LENGTH, artefact=500.0) + (
            "# position 1 end 1\n" + readings(10) + "# position 2 end 1\n" +
            readings(10, 800.0)).encode(),
        "hostile-every-reading-a-group": header(LOCATION) + "".join(
            f"# position {i}\n{300 + i} 200 -100 0 90 0\n" for i in range(40)).encode(),
        "hostile-identical-readings": header(SIZE) + (
            "# position 1\n" + readings(12, step=0.0) + "# position 2\n" +
            readings(12, step=0.0)).encode(),
        "hostile-huge-labels-cr": header(SIZE) + (
            "# position 999999999\r" + readings(10).replace("\n", "\r") +
            "# position 0\r" + readings(10, 900.0).replace("\n", "\r")).encode(),
        "hostile-nan-probe": header(SIZE, probe=(math.nan, 0.0, math.inf, -1.5)) + (
            "# position 1\n" + readings(10) + "# position 2\n" + readings(10)).encode(),
        "hostile-huge-values": header(LENGTH, artefact=1e300, u=-1.0, limit=1e-300) + (
            "# position 1 end 1\n99999 -99999 99999 1e5 -1e5 1e5\n" * 10 +
            "# position 1 end 2\n-99999 99999 -99999 0 0 0\n" * 10).encode(),
        "hostile-empty-text": header(SIZE),
        "hostile-small-cap": header(SIZE, probe=(0.0, 0.0, 0.0, 1.5), limit=10.0) + (
            "# position 1\n" + cap(30.0, (300.0, 200.0, -100.0)) + "# position 2\n" +
            cap(30.0, (-250.0, 400.0, 50.0))).encode(),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
