#!/usr/bin/python3
"""Reference data of the verification tests, worked out by numpy and scipy.

Writes reference.json beside this script: readings of touches on spheres in
groups (positions of a test sphere, articulations, the two ends of a bar in
several positions), and for each group the least-squares sphere of its ball
centres, found here independently of the library: rotations from the z-x-z
angles, ball centres t + R p, then a Gauss-Newton fit polished to the
rounding and checked against scipy.optimize.least_squares.

Run: /usr/bin/python3 make_reference.py   (numpy and scipy from Debian)
"""
import json
import math
import pathlib

import numpy as np
from scipy.optimize import least_squares

RNG = np.random.default_rng(26)
DEG = math.pi / 180.0


def rotation(a, b, c):
    def rz(t):
        ct, st = math.cos(t * DEG), math.sin(t * DEG)
        return np.array([[ct, -st, 0.0], [st, ct, 0.0], [0.0, 0.0, 1.0]])

    def rx(t):
        ct, st = math.cos(t * DEG), math.sin(t * DEG)
        return np.array([[1.0, 0.0, 0.0], [0.0, ct, -st], [0.0, st, ct]])

    return rz(a) @ rx(b) @ rz(c)


def pattern(count):
    """Directions over the upper part of a sphere: a pole, then rings."""
    rings = [(0.0, 1), (22.5, 4), (45.0, 4), (67.5, 8), (90.0, 8)]
    out = []
    for k, (polar, n) in enumerate(rings):
        for j in range(n):
            az = 2 * math.pi * j / n + (math.pi / n if k % 2 == 0 else 0.0)
            p = polar * DEG
            out.append([math.sin(p) * math.cos(az), math.sin(p) * math.sin(az), math.cos(p)])
    out = np.array(out)
    return out[:count]


def readings_on(centre, radius, probe, count, noise):
    dirs = pattern(count)
    rows = []
    for n in dirs:
        ball = centre + radius * n + RNG.normal(0.0, noise, 3)
        a, b, c = RNG.uniform(-180, 180), RNG.uniform(5, 175), RNG.uniform(-180, 180)
        r = rotation(a, b, c)
        t = ball - r @ probe
        rows.append([float(t[0]), float(t[1]), float(t[2]), float(a), float(b), float(c)])
    return rows


def ball_centres(rows, probe):
    return np.array([np.array(r[:3]) + rotation(*r[3:]) @ probe for r in rows])


def fit(points):
    mean = points.mean(axis=0)
    d = points - mean
    a = np.hstack([2 * d, np.ones((len(d), 1))])
    sol, *_ = np.linalg.lstsq(a, (d * d).sum(axis=1), rcond=None)
    x = np.array([sol[0], sol[1], sol[2], math.sqrt(sol[3] + sol[:3] @ sol[:3])])
    for _ in range(60):
        v = d - x[:3]
        dist = np.linalg.norm(v, axis=1)
        f = dist - x[3]
        j = np.hstack([-v / dist[:, None], -np.ones((len(d), 1))])
        step, *_ = np.linalg.lstsq(j, -f, rcond=None)
        x = x + step
    check = least_squares(lambda y: np.linalg.norm(d - y[:3], axis=1) - y[3], x,
                          xtol=1e-15, ftol=1e-15, gtol=1e-15)
    # scipy stops a little short of the rounding; the same minimum
    assert np.max(np.abs(check.x - x)) < 1e-8, (check.x, x)
    v = d - x[:3]
    f = np.linalg.norm(v, axis=1) - x[3]
    return mean + x[:3], float(x[3]), f


def group_record(label, rows, probe, end=None):
    centres = ball_centres(rows, probe)
    c, r, f = fit(centres)
    rec = {"label": label, "readings": rows, "centre": c.tolist(), "radius": r,
           "form": float(f.max() - f.min()), "rms": float(math.sqrt((f * f).mean()))}
    if end is not None:
        rec["end"] = end
    return rec


def main():
    probe = np.array([12.5, -7.25, 148.0])
    ball = 1.5
    data = {"probe": probe.tolist(), "ballRadius": ball}

    # A test sphere of 25.4 mm in three positions, 25 points each.
    size = []
    for k, where in enumerate([(310.0, 190.0, -95.0), (-220.0, 420.0, 60.0), (505.0, -80.0, 210.0)]):
        size.append(group_record(k + 1, readings_on(np.array(where), 12.7 + ball, probe, 25, 0.004),
                                 probe))
    data["size"] = {"diameter": 25.4, "groups": size}

    # A ball bar of two 20 mm spheres, 500 mm apart, in three positions.
    bar = []
    for k in range(3):
        a = RNG.uniform(-300, 300, 3)
        u = RNG.normal(size=3)
        u /= np.linalg.norm(u)
        b = a + 500.0 * u
        ends = [group_record(k + 1, readings_on(a, 10.0 + ball, probe, 13, 0.004), probe, 1),
                group_record(k + 1, readings_on(b, 10.0 + ball, probe, 13, 0.004), probe, 2)]
        length = float(np.linalg.norm(np.array(ends[1]["centre"]) - np.array(ends[0]["centre"])))
        bar.append({"label": k + 1, "ends": ends, "length": length})
    data["length"] = {"positions": bar}

    path = pathlib.Path(__file__).with_name("reference.json")
    path.write_text(json.dumps(data, indent=1) + "\n")


if __name__ == "__main__":
    main()
