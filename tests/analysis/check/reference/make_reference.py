#!/usr/bin/python3
"""Writes reference.json: simulated sphere-touch readings and, for each set,
what the calibration check must find, worked out here with numpy and scipy
only (nothing of the check's own code):

  - the joint least-squares optimum of probe offset and sphere centre
    (scipy.optimize.least_squares from the truth, central-difference Jacobian);
  - the covariance s^2 (J^T J)^-1, s^2 = sum of squares / (n - 6), its standard
    errors, k = 2 times the largest semi-axis of the offset's ellipsoid, and
    the condition number of J by SVD;
  - the distance of the given answer's offset from the optimum, in length and
    as a Mahalanobis distance with the offset's covariance;
  - the coverage: the smallest eigenvalue of the touch directions' scatter,
    the widest empty cone (on a lattice of 200 000 directions) and the RMS
    angle of the probe axis from its mean;
  - the residuals' median and MAD.

Run with Debian's python3-numpy and python3-scipy:
    /usr/bin/python3 tests/analysis/check/reference/make_reference.py
"""
import json
import os

import numpy as np
from scipy.optimize import least_squares

TRUTH_PROBE = np.array([0.0, 0.0, 150.0])
TRUTH_SPHERE = np.array([300.0, 200.0, -100.0])
PROBE_R = 1.5
SPHERE_R = 6.35
TARGET = 0.05


def rotation(a, b, c):
    """Rz(a) Rx(b) Rz(c), degrees."""
    a, b, c = np.radians([a, b, c])

    def rz(t):
        return np.array([[np.cos(t), -np.sin(t), 0], [np.sin(t), np.cos(t), 0], [0, 0, 1]])

    def rx(t):
        return np.array([[1, 0, 0], [0, np.cos(t), -np.sin(t)], [0, np.sin(t), np.cos(t)]])

    return rz(a) @ rx(b) @ rz(c)


def angles(r):
    """z-x-z angles in degrees of a rotation (second in (0, 180))."""
    second = np.degrees(np.arctan2(np.hypot(r[0, 2], r[1, 2]), r[2, 2]))
    first = np.degrees(np.arctan2(r[0, 2], -r[1, 2]))
    third = np.degrees(np.arctan2(r[2, 0], r[2, 1]))
    return first, second, third


def unit(v):
    return v / np.linalg.norm(v)


def aim(axis_world, roll, rng):
    """A rotation taking the probe's direction (the offset's) onto axis_world,
    rolled about it."""
    offset_dir = unit(TRUTH_PROBE)
    # Rotation taking offset_dir to axis_world (Rodrigues), then the roll.
    v = np.cross(offset_dir, axis_world)
    s = np.linalg.norm(v)
    c = np.dot(offset_dir, axis_world)
    if s < 1e-12:
        base = np.eye(3) if c > 0 else np.diag([1.0, -1.0, -1.0])
    else:
        k = v / s
        kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
        base = np.eye(3) + s * kx + (1 - c) * kx @ kx
    t = np.radians(roll)
    a = axis_world
    ax = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    spin = np.eye(3) + np.sin(t) * ax + (1 - np.cos(t)) * ax @ ax
    return spin @ base


def simulate(count, seed, elevations, kind, noise=0.01, angle_noise=0.002, outliers=()):
    """Touches at random azimuths and elevations (degrees) in the range given.
    kind 'tangent': the probe at right angles to the normal, in a random
    direction; 'perpendicular': pointing at the centre, a few degrees off."""
    rng = np.random.default_rng(seed)
    rows = []
    for i in range(count):
        az = np.radians(rng.uniform(0, 360))
        el = np.radians(rng.uniform(*elevations))
        normal = np.array([np.cos(el) * np.cos(az), np.cos(el) * np.sin(az), np.sin(el)])
        if kind == "perpendicular":
            approach = unit(-normal + rng.normal(0, 0.05, 3))
        elif kind == "tangent":
            t = unit(np.cross(normal, rng.normal(size=3)))
            # Mostly tangent, and never pointing out of the sphere.
            approach = unit(t - 0.3 * rng.uniform() * normal)
        else:  # mixed
            approach = unit(-normal + 1.5 * unit(np.cross(normal, rng.normal(size=3))) * rng.uniform())
        r = aim(approach, rng.uniform(-180, 180), rng)
        ball = TRUTH_SPHERE + (SPHERE_R + PROBE_R) * normal
        if i in outliers:
            ball = ball + 0.15 * normal
        a1, a2, a3 = angles(r)
        r = rotation(a1, a2, a3)
        link = ball - r @ TRUTH_PROBE
        reading = np.r_[link + rng.normal(0, noise, 3), np.array([a1, a2, a3]) + rng.normal(0, angle_noise, 3)]
        rows.append(reading)
    return np.round(np.array(rows), 6)


def model(readings):
    positions = readings[:, :3]
    rotations = np.array([rotation(*r[3:]) for r in readings])
    radii = PROBE_R + SPHERE_R

    def residuals(x):
        tips = positions + np.einsum("nij,j->ni", rotations, x[:3])
        return np.linalg.norm(tips - x[3:], axis=1) - radii

    return residuals, positions, rotations


def lattice(count):
    i = np.arange(count)
    z = 1 - (2 * i + 1) / count
    r = np.sqrt(1 - z * z)
    g = np.pi * (3 - np.sqrt(5)) * i
    return np.stack([r * np.cos(g), r * np.sin(g), z], axis=1)


def reference(name, readings, answer_probe, answer_sphere, outliers=()):
    residuals, positions, rotations = model(readings)
    n = len(readings)
    start = np.r_[TRUTH_PROBE, TRUTH_SPHERE]
    # Central differences: the optimum to about 1e-9, and J for the covariance.
    fit = least_squares(residuals, start, jac="3-point", method="trf", xtol=1e-15, ftol=1e-15, gtol=1e-15)
    x = fit.x
    e = residuals(x)
    jac = fit.jac
    dof = n - 6
    s2 = e @ e / dof
    cov = s2 * np.linalg.inv(jac.T @ jac)
    se = np.sqrt(np.diag(cov))
    block = cov[:3, :3]
    expanded = 2 * np.sqrt(np.max(np.linalg.eigvalsh(block)))
    cond = np.linalg.cond(jac)
    d = np.array(answer_probe) - x[:3]
    mahalanobis = float(np.sqrt(d @ np.linalg.solve(block, d)))

    tips = positions + np.einsum("nij,j->ni", rotations, x[:3])
    directions = (tips - x[3:]) / np.linalg.norm(tips - x[3:], axis=1)[:, None]
    scatter = np.cov(directions.T, bias=True)
    points = lattice(200000)
    nearest = np.full(len(points), -1.0)
    for chunk in np.array_split(np.arange(len(directions)), max(1, len(directions) // 50)):
        nearest = np.maximum(nearest, (points @ directions[chunk].T).max(axis=1))
    empty_cone = float(np.degrees(np.arccos(np.clip(nearest.min(), -1, 1))))
    axis = unit(x[:3])
    probe_axes = np.einsum("nij,j->ni", rotations, axis)
    mean_axis = unit(probe_axes.sum(axis=0))
    spread = float(np.sqrt(np.mean(np.degrees(np.arccos(np.clip(probe_axes @ mean_axis, -1, 1))) ** 2)))

    e_answer = residuals(np.r_[answer_probe, answer_sphere])
    median = float(np.median(e))
    return {
        "name": name,
        "readings": readings.tolist(),
        "probeRadius": PROBE_R,
        "sphereRadius": SPHERE_R,
        "target": TARGET,
        "answer": {
            "probe": list(answer_probe),
            "sphere": list(answer_sphere),
            # Two sigma as the library states it: twice the residuals' standard deviation.
            "twoSigma": float(2 * np.std(e_answer, ddof=1)),
        },
        "expected": {
            "degreesOfFreedom": dof,
            "rms": float(np.sqrt(np.mean(e_answer ** 2))),
            "optimumProbe": x[:3].tolist(),
            "optimumSphere": x[3:].tolist(),
            "optimumRms": float(np.sqrt(np.mean(e ** 2))),
            "probeStandardError": se[:3].tolist(),
            "sphereStandardError": se[3:].tolist(),
            "covariance": cov.tolist(),
            "probeExpandedUncertainty": float(expanded),
            "conditionNumber": float(cond),
            "distanceFromOptimum": float(np.linalg.norm(d)),
            "distanceStandardErrors": mahalanobis,
            "directionScatter": float(np.min(np.linalg.eigvalsh(scatter))),
            "largestEmptyCone": empty_cone,
            "orientationSpread": spread,
            "residualMedian": median,
            "residualMad": float(np.median(np.abs(e - median))),
            "outliers": sorted(outliers),
        },
    }


def main():
    sets = []
    # Answers a little off the truth, as a calibration's would be.
    near_probe = (TRUTH_PROBE + [0.003, -0.002, 0.004]).tolist()
    near_sphere = (TRUTH_SPHERE + [-0.002, 0.003, 0.001]).tolist()
    sets.append(reference("all round, 60", simulate(60, 11, (-35, 90), "mixed"), near_probe, near_sphere))
    sets.append(reference("all round, 29", simulate(29, 12, (-35, 90), "mixed"), near_probe, near_sphere))
    sets.append(
        reference("all round, 500, noise 0.02", simulate(500, 13, (-35, 90), "mixed", noise=0.02), near_probe, near_sphere)
    )
    sets.append(reference("tangent, top cap", simulate(60, 14, (40, 90), "tangent"), near_probe, near_sphere))
    sets.append(reference("perpendicular only", simulate(60, 15, (0, 90), "perpendicular"), near_probe, near_sphere))
    far_probe = (TRUTH_PROBE + [0.0, 0.0, 0.5]).tolist()
    sets.append(reference("answer 0.5 off", simulate(60, 16, (-35, 90), "mixed"), far_probe, near_sphere))
    bad = (7, 23, 41)
    sets.append(
        reference("three bad touches", simulate(60, 17, (-35, 90), "mixed", outliers=bad), near_probe, near_sphere, bad)
    )
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "reference.json"), "w") as out:
        json.dump({"generator": "make_reference.py", "sets": sets}, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
