#!/usr/bin/python3
"""Writes reference.json: simulated cone-seat recordings with known truth and,
for each, what the pivot calibration and the articulation test must find,
worked out here with numpy only (nothing of the verrin code):

  - the pivot: numpy.linalg.lstsq on the stacked system [R_i  -I] x = -t_i,
    its singular values (numpy.linalg.svd), condition number, the RMS of the
    distances |R_i p + t_i - c| and over the 3N coordinates, the largest
    distance and its reading, and the standard errors from the covariance
    s^2 (A^T A)^-1, s^2 = sum of squares / (3N - 6), through the SVD;
  - with bad readings, the same on the good readings alone (what a robust
    solve must come back to) and which readings are bad;
  - the articulation test with the true offset: the mean ball centre, every
    reading's distance from it, the largest, 2 x RMS and the range per axis;
  - pose conversion: 4 x 4 matrices and quaternions (scipy-free: built here
    from angles), with the z-x-z angles expected at and near gimbal lock.

The recordings have their own simulation: the probe axis drawn uniformly
over a cone about straight down, a roll about it, the pose that puts the
ball centre on the seat, Gaussian noise, then rounded to 6 decimals as a
readings file holds them; the reference numbers are computed on the rounded
readings.

Run with Debian's python3-numpy and commit both files:
    /usr/bin/python3 tests/analysis/cone_seat/reference/make_reference.py
"""
import json
import os

import numpy as np

TRUTH_PROBE = np.array([0.0, 0.0, 150.0])
TRUTH_SEAT = np.array([300.0, 200.0, -100.0])


def rz(t):
    return np.array([[np.cos(t), -np.sin(t), 0.0], [np.sin(t), np.cos(t), 0.0], [0.0, 0.0, 1.0]])


def rx(t):
    return np.array([[1.0, 0.0, 0.0], [0.0, np.cos(t), -np.sin(t)], [0.0, np.sin(t), np.cos(t)]])


def rotation(a, b, c):
    """Rz(a) Rx(b) Rz(c), degrees."""
    a, b, c = np.radians([a, b, c])
    return rz(a) @ rx(b) @ rz(c)


def axis_angle(axis, angle):
    axis = np.asarray(axis, dtype=float)
    axis = axis / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * (k @ k)


def angles_of(r):
    """z-x-z angles (degrees) of r, away from gimbal lock: b from the third
    column's length, a from the third column, c from the third row."""
    b = np.degrees(np.arctan2(np.hypot(r[0, 2], r[1, 2]), r[2, 2]))
    a = np.degrees(np.arctan2(r[0, 2], -r[1, 2]))
    c = np.degrees(np.arctan2(r[2, 0], r[2, 1]))
    return a, b, c


def simulate(rng, count, cone, roll, noise, angle_noise, probe=TRUTH_PROBE, seat=TRUTH_SEAT):
    readings = []
    down = np.array([0.0, 0.0, -1.0])
    # The offset's direction onto straight down (the probe along +Z here).
    hang = rx(np.pi)
    assert np.allclose(hang @ (probe / np.linalg.norm(probe)), down)
    while len(readings) < count:
        cos_tilt = 1.0 - rng.uniform() * (1.0 - np.cos(np.radians(cone)))
        tilt = np.arccos(cos_tilt)
        azimuth = rng.uniform(0, 2 * np.pi)
        spin = np.radians(rng.uniform(-roll, roll))
        axis = np.array([np.sin(tilt) * np.cos(azimuth), np.sin(tilt) * np.sin(azimuth), -cos_tilt])
        tilt_rot = np.eye(3) if tilt < 1e-12 else axis_angle(np.cross(down, axis), tilt)
        r = tilt_rot @ axis_angle(down, spin) @ hang
        a, b, c = angles_of(r)
        if min(b, 180 - b) < 1e-6:
            continue  # the simple angle formulas above do not hold at the lock
        r = rotation(a, b, c)
        t = seat - r @ probe
        reading = np.concatenate([t + rng.normal(0, noise, 3),
                                  np.array([a, b, c]) + rng.normal(0, angle_noise, 3)])
        readings.append(np.round(reading, 6))
    return np.array(readings)


def pivot(readings):
    n = len(readings)
    a = np.zeros((3 * n, 6))
    rhs = np.zeros(3 * n)
    rots = []
    for i, r in enumerate(readings):
        rot = rotation(*r[3:])
        rots.append(rot)
        a[3 * i:3 * i + 3, :3] = rot
        a[3 * i:3 * i + 3, 3:] = -np.eye(3)
        rhs[3 * i:3 * i + 3] = -r[:3]
    x, _, rank, sv = np.linalg.lstsq(a, rhs, rcond=None)
    distances = np.array([np.linalg.norm(rots[i] @ x[:3] + readings[i, :3] - x[3:])
                          for i in range(n)])
    ss = float(np.sum(distances ** 2))
    _, s, vt = np.linalg.svd(a, full_matrices=False)
    cov = ss / (3 * n - 6) * (vt.T @ np.diag(1 / s ** 2) @ vt)
    se = np.sqrt(np.diag(cov))
    return {
        "probe": x[:3].tolist(),
        "seat": x[3:].tolist(),
        "rms": float(np.sqrt(ss / n)),
        "rmsComponents": float(np.sqrt(ss / (3 * n))),
        "maxDeviation": float(distances.max()),
        "maxDeviationIndex": int(distances.argmax()),
        "singularValues": s.tolist(),
        "rank": int(rank),
        "conditionNumber": float(s[0] / s[-1]),
        "probeStandardError": se[:3].tolist(),
        "seatStandardError": se[3:].tolist(),
    }


def articulation(readings, probe):
    centres = np.array([r[:3] + rotation(*r[3:]) @ probe for r in readings])
    mean = centres.mean(axis=0)
    d = np.linalg.norm(centres - mean, axis=1)
    return {
        "mean": mean.tolist(),
        "deviations": d.tolist(),
        "maxDeviation": float(d.max()),
        "maxDeviationIndex": int(d.argmax()),
        "twoRms": float(2 * np.sqrt(np.mean(d ** 2))),
        "range": (centres.max(axis=0) - centres.min(axis=0)).tolist(),
    }


def recording(name, rng, count, cone, roll, noise=0.01, angle_noise=0.002, bad=0):
    readings = simulate(rng, count, cone, roll, noise, angle_noise)
    bad_indices = []
    if bad:
        bad_indices = sorted(rng.choice(count, size=bad, replace=False).tolist())
        for i in bad_indices:
            # The ball lifted out of the seat: 1 to 4 mm in a random direction.
            step = rng.normal(size=3)
            readings[i, :3] += np.round(step / np.linalg.norm(step) * rng.uniform(1, 4), 6)
    entry = {
        "name": name,
        "cone": cone,
        "roll": roll,
        "noise": noise,
        "angleNoise": angle_noise,
        "truth": {"probe": TRUTH_PROBE.tolist(), "seat": TRUTH_SEAT.tolist()},
        "readings": readings.tolist(),
        "pivot": pivot(readings),
        "articulation": articulation(readings, TRUTH_PROBE),
    }
    if bad:
        good = [i for i in range(count) if i not in bad_indices]
        entry["badIndices"] = bad_indices
        entry["pivotOfGood"] = pivot(readings[good])
    return entry


def conversions(rng):
    """Poses as matrices and quaternions; the angles they must give back."""
    cases = []

    def add(name, a, b, c, position, expected=None):
        r = rotation(a, b, c)
        # Quaternion (x, y, z, w) of r, Hamilton convention, by Shepperd's
        # method on the largest of the four squares.
        m = r
        tr = np.trace(m)
        squares = [tr, m[0, 0], m[1, 1], m[2, 2]]
        k = int(np.argmax(squares))
        if k == 0:
            w = np.sqrt(1 + tr) / 2
            x, y, z = (m[2, 1] - m[1, 2]) / (4 * w), (m[0, 2] - m[2, 0]) / (4 * w), (m[1, 0] - m[0, 1]) / (4 * w)
        elif k == 1:
            x = np.sqrt(1 + m[0, 0] - m[1, 1] - m[2, 2]) / 2
            w, y, z = (m[2, 1] - m[1, 2]) / (4 * x), (m[0, 1] + m[1, 0]) / (4 * x), (m[0, 2] + m[2, 0]) / (4 * x)
        elif k == 2:
            y = np.sqrt(1 - m[0, 0] + m[1, 1] - m[2, 2]) / 2
            w, x, z = (m[0, 2] - m[2, 0]) / (4 * y), (m[0, 1] + m[1, 0]) / (4 * y), (m[1, 2] + m[2, 1]) / (4 * y)
        else:
            z = np.sqrt(1 - m[0, 0] - m[1, 1] + m[2, 2]) / 2
            w, x, y = (m[1, 0] - m[0, 1]) / (4 * z), (m[0, 2] + m[2, 0]) / (4 * z), (m[1, 2] + m[2, 1]) / (4 * z)
        matrix = np.eye(4)
        matrix[:3, :3] = r
        matrix[:3, 3] = position
        case = {"name": name, "matrix": matrix.flatten().tolist(),
                "quaternion": list(position) + [x, y, z, w], "rotation": r.flatten().tolist()}
        if expected is not None:
            case["angles"] = list(expected)
        cases.append(case)

    for k in range(20):
        a, c = rng.uniform(-180, 180, 2)
        b = rng.uniform(1, 179)
        add(f"random {k}", a, b, c, rng.uniform(-500, 500, 3), (a, b, c))
    # At the lock only a + c (b = 0) or a - c (b = 180) is defined: c = 0.
    add("lock b = 0", 30.0, 0.0, 40.0, [1.0, 2.0, 3.0], (70.0, 0.0, 0.0))
    add("lock b = 180", 30.0, 180.0, 40.0, [1.0, 2.0, 3.0], (-10.0, 180.0, 0.0))
    add("lock b = 0, sum past 180", 150.0, 0.0, 100.0, [0.0, 0.0, 0.0], (-110.0, 0.0, 0.0))
    # A hair from the lock: the angles must still rebuild the matrix.
    add("near lock b = 1e-7", 30.0, 1e-7, 40.0, [5.0, 6.0, 7.0])
    add("near lock b = 180 - 1e-7", -120.0, 180 - 1e-7, 75.0, [5.0, 6.0, 7.0])
    add("near lock b = 1e-4", 10.0, 1e-4, -50.0, [5.0, 6.0, 7.0])
    return cases


def main():
    rng = np.random.default_rng(20241224)
    sets = [
        recording("cone 45, free roll, 60 readings", rng, 60, 45.0, 180.0),
        recording("cone 45, free roll, 500 readings", rng, 500, 45.0, 180.0),
        recording("cone 20, free roll, 100 readings", rng, 100, 20.0, 180.0),
        recording("cone 60, roll 90, 30 readings", rng, 30, 60.0, 90.0),
        recording("near-degenerate: cone 3, roll 3, 200 readings", rng, 200, 3.0, 3.0),
        recording("near-degenerate: cone 1, roll 1, 200 readings", rng, 200, 1.0, 1.0),
        recording("noise-free, 20 readings", rng, 20, 45.0, 180.0, noise=0.0, angle_noise=0.0),
        recording("eight slipped readings of 80", rng, 80, 45.0, 180.0, bad=8),
    ]
    out = {"sets": sets, "conversions": conversions(rng)}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference.json")
    with open(path, "w") as f:
        json.dump(out, f, indent=1)
        f.write("\n")
    for s in sets:
        p = s["pivot"]
        print(f"{s['name']}: cond {p['conditionNumber']:.2f}, rms {p['rms']:.5f}, "
              f"probe {np.round(p['probe'], 4)}, se {np.round(p['probeStandardError'], 4)}")


if __name__ == "__main__":
    main()
