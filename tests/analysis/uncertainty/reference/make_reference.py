#!/usr/bin/python3
"""Writes reference.json: simulated sphere-touch readings and, for each set,
the uncertainty of the offset and the centre worked out here with numpy and
scipy only (nothing of the library's code):

  - the joint optimum at the certificate's radii (scipy.optimize.least_squares
    with the analytic Jacobian, from the truth, polished by Gauss-Newton steps);
  - the linearised covariance s^2 (J^T J)^-1 + (u_R^2 + u_r^2) g g^T with
    g = (J^T J)^-1 J^T 1, and the k = 2 figure of the offset and the centre
    (twice the standard deviation along the worst direction), and each
    source's contribution along its own worst direction;
  - a Monte Carlo of its own: the readings put on the fitted surface, moved by
    isotropic Gaussian noise of a sigma drawn as nu s^2 / chi^2_nu, the radii
    drawn from their certificates, each trial refitted by batched
    Gauss-Newton; its k = 2 figures and the largest semi-axis of the 95 %
    ellipsoid of the offset;
  - the leave-one-out prediction error of every reading, by a full refit
    without it (least_squares, tolerances 1e-15).

Run with Debian's python3-numpy and python3-scipy:
    /usr/bin/python3 tests/analysis/uncertainty/reference/make_reference.py
"""
import json
import os

import numpy as np
from scipy.optimize import least_squares

TRUTH_PROBE = np.array([0.0, 0.0, 150.0])
TRUTH_SPHERE = np.array([300.0, 200.0, -100.0])
PROBE_R = 1.5
SPHERE_D = 12.7
SPHERE_D_U = 0.002  # expanded, k = 2
PROBE_D_U = 0.003
TRIALS = 100000


def rotation(a, b, c):
    a, b, c = np.radians([a, b, c])

    def rz(t):
        return np.array([[np.cos(t), -np.sin(t), 0], [np.sin(t), np.cos(t), 0], [0, 0, 1]])

    def rx(t):
        return np.array([[1, 0, 0], [0, np.cos(t), -np.sin(t)], [0, np.sin(t), np.cos(t)]])

    return rz(a) @ rx(b) @ rz(c)


def angles(r):
    second = np.degrees(np.arctan2(np.hypot(r[0, 2], r[1, 2]), r[2, 2]))
    first = np.degrees(np.arctan2(r[0, 2], -r[1, 2]))
    third = np.degrees(np.arctan2(r[2, 0], r[2, 1]))
    return first, second, third


def unit(v):
    return v / np.linalg.norm(v)


def aim(axis_world, roll):
    offset_dir = unit(TRUTH_PROBE)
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


def simulate(count, seed, elevations, kind, noise):
    rng = np.random.default_rng(seed)
    rows = []
    for _ in range(count):
        az = np.radians(rng.uniform(0, 360))
        el = np.radians(rng.uniform(*elevations))
        normal = np.array([np.cos(el) * np.cos(az), np.cos(el) * np.sin(az), np.sin(el)])
        if kind == "perpendicular":
            approach = unit(-normal + rng.normal(0, 0.05, 3))
        elif kind == "tangent":
            t = unit(np.cross(normal, rng.normal(size=3)))
            approach = unit(t - 0.3 * rng.uniform() * normal)
        else:
            approach = unit(-normal + 1.5 * unit(np.cross(normal, rng.normal(size=3))) * rng.uniform())
        r = aim(approach, rng.uniform(-180, 180))
        ball = TRUTH_SPHERE + (SPHERE_D / 2 + PROBE_R) * normal
        a1, a2, a3 = angles(r)
        r = rotation(a1, a2, a3)
        link = ball - r @ TRUTH_PROBE
        rows.append(np.r_[link + rng.normal(0, noise, 3), [a1, a2, a3]])
    return np.round(np.array(rows), 6)


def rows_of(positions, rotations, x):
    tips = positions + np.einsum("nij,j->ni", rotations, x[:3])
    d = tips - x[3:]
    distance = np.linalg.norm(d, axis=1)
    n = d / distance[:, None]
    j = np.concatenate([np.einsum("nij,ni->nj", rotations, n), -n], axis=1)
    return distance, n, j


def optimum(positions, rotations, rho, start, skip=None):
    keep = np.ones(len(positions), bool)
    if skip is not None:
        keep[skip] = False
    p, r = positions[keep], rotations[keep]

    def res(x):
        return rows_of(p, r, x)[0] - rho

    def jac(x):
        return rows_of(p, r, x)[2]

    x = least_squares(res, start, jac=jac, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15).x
    # MINPACK stops once the sum of squares drops by less than its rounding,
    # which leaves the unknowns of a poorly conditioned fit some 1e-8 short;
    # Gauss-Newton steps by QR (lstsq) take them the rest of the way.
    for _ in range(6):
        x = x + np.linalg.lstsq(jac(x), -res(x), rcond=None)[0]
    return x


def worst(block):
    return float(np.sqrt(max(0.0, np.max(np.linalg.eigvalsh(block)))))


def reference(name, readings, seed):
    positions = readings[:, :3]
    rotations = np.array([rotation(*r[3:]) for r in readings])
    n = len(readings)
    u_sphere = SPHERE_D_U / 4
    u_probe = PROBE_D_U / 4
    rho = PROBE_R + SPHERE_D / 2
    x = optimum(positions, rotations, rho, np.r_[TRUTH_PROBE, TRUTH_SPHERE])
    distance, normals, j = rows_of(positions, rotations, x)
    e = distance - rho
    nu = n - 6
    s2 = e @ e / nu
    inverse = np.linalg.inv(j.T @ j)
    g = inverse @ j.sum(axis=0)
    sources = {
        "scatter": s2 * inverse,
        "sphere": u_sphere ** 2 * np.outer(g, g),
        "probe": u_probe ** 2 * np.outer(g, g),
    }
    total = sum(sources.values())

    # Monte Carlo.
    rng = np.random.default_rng(seed)
    surface = positions - e[:, None] * normals
    deviations = []
    for _ in range(TRIALS // 10000):
        m = 10000
        sigma = np.sqrt(nu * s2 / rng.chisquare(nu, m))
        trial = surface[None] + sigma[:, None, None] * rng.normal(size=(m, n, 3))
        rho_t = PROBE_R + u_probe * rng.normal(size=m) + SPHERE_D / 2 + u_sphere * rng.normal(size=m)
        xt = np.repeat(x[None], m, axis=0)
        for _ in range(8):
            tips = trial + np.einsum("nij,mj->mni", rotations, xt[:, :3])
            d = tips - xt[:, None, 3:]
            dist = np.linalg.norm(d, axis=-1)
            nn = d / dist[..., None]
            jj = np.concatenate([np.einsum("nij,mni->mnj", rotations, nn), -nn], axis=-1)
            ee = dist - rho_t[:, None]
            step = np.linalg.solve(np.einsum("mni,mnj->mij", jj, jj), -np.einsum("mni,mn->mi", jj, ee))
            xt = xt + step
        deviations.append(xt - x)
    y = np.concatenate(deviations)
    cov = np.cov(y.T)
    probe = y[:, :3] - y[:, :3].mean(axis=0)
    mahalanobis = np.einsum("mi,ij,mj->m", probe, np.linalg.inv(cov[:3, :3]), probe)
    k = np.sqrt(np.quantile(mahalanobis, 0.95))
    semi = k * np.sqrt(np.max(np.linalg.eigvalsh(cov[:3, :3])))

    loo = []
    for i in range(n):
        xi = optimum(positions, rotations, rho, x, skip=i)
        loo.append(float(rows_of(positions[i : i + 1], rotations[i : i + 1], xi)[0][0] - rho))

    return {
        "name": name,
        "readings": readings.tolist(),
        "probeRadius": PROBE_R,
        "sphereDiameter": SPHERE_D,
        "sphereDiameterU": SPHERE_D_U,
        "probeDiameterU": PROBE_D_U,
        "expected": {
            "optimum": x.tolist(),
            "scatter": float(np.sqrt(s2)),
            "linearisedProbeU": 2 * worst(total[:3, :3]),
            "linearisedSphereU": 2 * worst(total[3:, 3:]),
            "sources": {k: {"probe": worst(c[:3, :3]), "sphere": worst(c[3:, 3:])} for k, c in sources.items()},
            "monteCarloTrials": len(y),
            "monteCarloProbeU": 2 * worst(cov[:3, :3]),
            "monteCarloSphereU": 2 * worst(cov[3:, 3:]),
            "monteCarloProbeSemiAxis": float(semi),
            "leaveOneOut": loo,
        },
    }


def main():
    sets = [
        ("clean", simulate(60, 1, (-20, 80), "mixed", 0.002), 11),
        ("noisy", simulate(60, 2, (-20, 80), "mixed", 0.03), 12),
        ("few-readings", simulate(20, 3, (-20, 80), "mixed", 0.01), 13),
        ("one-group", simulate(40, 4, (-10, 50), "perpendicular", 0.01), 14),
        ("top-only", simulate(40, 5, (55, 88), "tangent", 0.01), 15),
    ]
    out = {"sets": [reference(name, readings, seed) for name, readings, seed in sets]}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
