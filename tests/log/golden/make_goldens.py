#!/usr/bin/env python3
"""Writes the golden calibration logs of tests/log/calibration_log_test.cpp.

An independent re-implementation, in Python's IEEE doubles, of the sphere
model's residual, the Gauss-Newton solve with its forward differences, the
Gauss-Jordan solver with complete pivoting and the log writer, following the
same order of arithmetic. The poses use rotations with entries 0 and +-1 only,
so no sine or cosine enters and every platform computes the same bits.
Python's "%+f" is C's "%+lf", correctly rounded.

Run from this folder: python3 make_goldens.py
"""
import math

# Rotations stored column by column: element 3 * column + row is R[row][column].
IDENTITY = [1, 0, 0, 0, 1, 0, 0, 0, 1]
QUARTER_Z = [0, 1, 0, -1, 0, 0, 0, 0, 1]  # X -> Y, Y -> -X
QUARTER_X = [1, 0, 0, 0, 0, 1, 0, -1, 0]  # Y -> Z, Z -> -Y
HALF_Y = [-1, 0, 0, 0, 1, 0, 0, 0, -1]

PROBE_OFFSET = [0.0, 0.0, 150.0]
SPHERE_RADIUS = 6.35
PROBE_RADIUS = 1.5


def rotate(e, v):
    return [0.0 + e[i] * v[0] + e[i + 3] * v[1] + e[i + 6] * v[2] for i in range(3)]


def tip(pose, offset):
    translation, rotation = pose
    r = rotate(rotation, offset)
    return [r[0] + translation[0], r[1] + translation[1], r[2] + translation[2]]


def pose_touching(point, rotation):
    """The pose whose probe-ball centre, for PROBE_OFFSET, is point."""
    r = rotate(rotation, PROBE_OFFSET)
    return ([point[0] - r[0], point[1] - r[1], point[2] - r[2]], rotation)


def gauss_jordan(a, b, floor):
    n = len(b)
    w = [list(row) for row in a] + [list(b)]
    label = list(range(n))
    for i in range(n):
        largest, pr, pc = 0.0, n - 1, n - 1
        for c in range(i, n):
            for r in range(i, n):
                m = abs(w[r][c])
                if not (largest > m):
                    largest, pr, pc = m, r, c
        if not (largest >= floor):
            return None
        if pr != i:
            w[pr][:n], w[i][:n] = w[i][:n], w[pr][:n]
            label[pr], label[i] = label[i], label[pr]
        if pc != i:
            for r in range(n + 1):
                w[r][pc], w[r][i] = w[r][i], w[r][pc]
        p = w[i][i]
        column = [w[r][i] for r in range(n + 1)]
        row = [w[i][c] for c in range(n)]
        for r in range(n + 1):
            for c in range(n):
                w[r][c] = w[r][c] - (row[c] * column[r]) / p
        for m in range(n):
            w[i][m] = -row[m] / p
            w[m][i] = column[m] / p
        w[n][i] = column[n] / p
        w[i][i] = 1 / p
    x = [0.0] * n
    for c in range(n):
        x[label[c]] = w[n][c]
    return x


def residual(poses, centre, o):
    q = tip(poses[o], PROBE_OFFSET)
    d = [q[0] - centre[0], q[1] - centre[1], q[2] - centre[2]]
    return math.sqrt(0.0 + d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) - (PROBE_RADIUS + SPHERE_RADIUS)


def solve_sphere(poses, centre, threshold, unopenable_from=None):
    """Returns (result, passes, log text) of solveSphere, adjust mask 7.

    From pass unopenable_from on, the log cannot be opened: the file keeps the
    trace of the pass before, and the result line cannot be appended."""
    p = list(centre)
    m = 3
    d = [0.0] * m
    passes = 0
    kept = ''
    while True:
        passes += 1
        if unopenable_from is not None and passes == unopenable_from:
            kept = ''.join(out)
        out = ['Total # of Passes: %d\n' % passes, '\nERROR\n']
        hi, lo, total, squares, count = -1e11, 1e11, 0.0, 0.0, 0
        v = []
        for o in range(len(poses)):
            r = residual(poses, p, o)
            v.append(r)
            count += 1
            squares += r * r
            total += r
            if r >= hi:
                hi = r
            if r <= lo:
                lo = r
            out.append('%+f \n' % r)
        two_sigma = 2 * math.sqrt(abs((squares - total * total / count) / (count - 1)))
        s = (hi - lo) * 0.5
        if not (s > 0.005):
            s = 0.005
        out.append('\nSENSITIVITY COEFFICIENTS\n')
        jacobian = []
        for o in range(len(poses)):
            row = []
            for k in range(m):
                h = abs(d[k]) if abs(d[k]) > s else s
                p[k] = p[k] + h
                row.append((residual(poses, p, o) - v[o]) / h)
                p[k] = p[k] - h
            out.append(''.join('%+f ' % j for j in row) + '\n')
            jacobian.append(row)
        normal = [[0.0] * m for _ in range(m)]
        g = [0.0] * m
        for row in jacobian:
            for k in range(m):
                for l in range(k, m):
                    normal[k][l] += row[l] * row[k]
        for k in range(m):
            for l in range(k, m):
                normal[l][k] = normal[k][l]
        for row, value in zip(jacobian, v):
            for k in range(m):
                g[k] += row[k] * value
        x = gauss_jordan(normal, g, 1e-24)
        if x is None:
            out.append('\nSolve Failed\nMATRIX:\n')
            for k in range(m):
                out.append(''.join('%+010.6f ' % e for e in normal[k]) + '\n')
            out.append('VECTOR:\n' + ''.join('%+010.6f ' % e for e in g) + '\n\n')
            out.append('\nFAILED\n')
            return -1.0, passes, ''.join(out)
        d = x
        out.append('\nANSWER\n' + ''.join('%+f ' % e for e in d) + '\n')
        largest = 0.0
        for k in range(m):
            p[k] -= d[k]
            largest = max(largest, abs(d[k]))
        if largest >= 1000000.0 or not (largest >= threshold):
            break
    if unopenable_from is not None:
        return two_sigma, passes, kept
    out.append('\nRESULTS\n')
    out.append('2Sigma:      %+f\n' % two_sigma)
    out.append('Min Error:   %+f\n' % lo)
    out.append('Max Error:   %+f\n' % hi)
    out.append('(Max-Min)/2: %+f\n\n' % ((hi - lo) * 0.5))
    out.append('\n\nSPHERE: X:%f, Y:%f, Z:%f, E:%f\n' % (p[0], p[1], p[2], two_sigma))
    return two_sigma, passes, ''.join(out)


# Six touches about (100, -50, 25), near the distance 7.85 of the two radii.
FOUR_PASS_POSES = [
    pose_touching([107.9, -50.0, 25.0], IDENTITY),
    pose_touching([100.0, -42.125, 25.0], QUARTER_Z),
    pose_touching([100.0, -50.0, 32.875], QUARTER_X),
    pose_touching([92.2, -50.0, 25.0], HALF_Y),
    pose_touching([100.0, -57.9, 25.1], IDENTITY),
    pose_touching([100.0, -50.1, 17.2], QUARTER_X),
]
FOUR_PASS_START = [101.0, -49.0, 24.0]

# Three touches a million units along X from the centre (10, 20, 30): a step
# of 0.005 in Y or Z vanishes in the rounding of the squared distance, so
# those derivatives are exactly 0 and the first pass is singular.
SINGULAR_POSES = [
    pose_touching([1000010.0, 20.0, 30.0], IDENTITY),
    pose_touching([-999990.0, 20.0, 30.0], IDENTITY),
    pose_touching([1000010.0, 20.0, 30.0], IDENTITY),
]
SINGULAR_START = [10.0, 20.0, 30.0]

THRESHOLD = 1e-4

if __name__ == '__main__':
    result, passes, text = solve_sphere(FOUR_PASS_POSES, FOUR_PASS_START, THRESHOLD)
    assert passes == 4 and result > 0
    with open('sphere_four_passes.log', 'w', newline='\n') as f:
        f.write(text)
    result, passes, text = solve_sphere(SINGULAR_POSES, SINGULAR_START, THRESHOLD)
    assert passes == 1 and result == -1.0
    with open('sphere_singular_first_pass.log', 'w', newline='\n') as f:
        f.write(text)
    result, passes, text = solve_sphere(FOUR_PASS_POSES, FOUR_PASS_START, THRESHOLD, 4)
    assert passes == 4 and result > 0
    with open('sphere_fourth_pass_unopenable.log', 'w', newline='\n') as f:
        f.write(text)
