#!/usr/bin/env python3
"""The touch advisor's study: simulated operators (one per seed) who touch
where the advisor says, against operators who follow the fixed 29-step order
repeated, each until the advisor's stop rule holds (the same target for the
offset's expanded uncertainty U, k = 2). For each it counts the touches and
measures the offset error of the set (the joint fit's offset against the
simulation's truth).

    scripts/advisor_study.py --verrin build/native/bin/verrin --seeds 100 \
        --target 0.008 --noise 0.01

Prints a Markdown summary (medians, quartiles, the distributions) and exits
1 when a run did not stop or a set was not advised on. Files are written
into a scratch folder of its own (--scratch, default a new temporary one).
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile


def run(args):
    return subprocess.run(args, capture_output=True, text=True)


def count_readings(path):
    seen_header = False
    n = 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            if seen_header and line.strip():
                n += 1
            elif line.startswith("x,y,z"):
                seen_header = True
    return n


def truth_probe(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# truth probe"):
                return [float(v) for v in line.split()[3:6]]
    raise ValueError(f"{path}: no truth")


def one(verrin, follow, seed, options, scratch):
    path = os.path.join(scratch, f"{follow}-{seed}.csv")
    target = options.guided_target if follow == "advisor" and options.guided_target else options.target
    r = run([verrin, "simulate", "--guided", "--follow", follow, "--seed", str(seed),
             "--noise", str(options.noise), "--angle-noise", str(options.angle_noise),
             "--target", str(target),
             "--arm-sigma", str(options.arm_sigma), "--cap", str(options.cap), "-o", path])
    if r.returncode != 0:
        raise RuntimeError(f"simulate {follow} seed {seed}: {r.stderr.strip()}")
    advice = run([verrin, "advise", path, "--target", str(target),
                  "--arm-sigma", str(options.arm_sigma), "--json"])
    j = json.loads(advice.stdout)
    truth = truth_probe(path)
    d = [a - b for a, b in zip(j["probe"], truth)]
    along = abs(sum(a * b for a, b in zip(d, j["worstDirection"])))
    return {"touches": count_readings(path), "stopped": bool(j["stop"]) and advice.returncode == 0,
            "error": math.hypot(*d), "along": along, "u": j["predictedU"]}


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def histogram(values, width):
    low = int(min(values) // width) * width
    rows = []
    edge = low
    while edge <= max(values):
        n = sum(1 for v in values if edge <= v < edge + width)
        rows.append((edge, edge + width, n))
        edge += width
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--verrin", required=True)
    p.add_argument("--seeds", type=int, default=100)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--target", type=float, default=0.008)
    p.add_argument("--noise", type=float, default=0.01)
    p.add_argument("--guided-target", type=float,
                   help="a target of the guided operators' own (default: --target), to compare "
                   "them with the fixed order at an equal offset error")
    p.add_argument("--angle-noise", type=float, default=0.002)
    p.add_argument("--arm-sigma", type=float, default=0.0115)
    p.add_argument("--cap", type=int, default=400)
    p.add_argument("--scratch")
    options = p.parse_args()
    scratch = options.scratch or tempfile.mkdtemp(prefix="advisor-study-")
    os.makedirs(scratch, exist_ok=True)

    results = {"advisor": [], "fixed": []}
    for seed in range(options.first_seed, options.first_seed + options.seeds):
        for follow in results:
            results[follow].append(one(options.verrin, follow, seed, options, scratch))

    failed = [f"{f} seed {options.first_seed + i}" for f, rs in results.items()
              for i, r in enumerate(rs) if not r["stopped"]]
    print(f"Touch advisor study: {options.seeds} operators (seeds {options.first_seed} to "
          f"{options.first_seed + options.seeds - 1}), target U {options.target}, noise "
          f"{options.noise}, angle noise {options.angle_noise} degrees, arm sigma "
          f"{options.arm_sigma}" +
          (f", guided target {options.guided_target}" if options.guided_target else "") + "\n")
    print("| order | touches: lower quartile | median | upper quartile | min | max | "
          "offset error: median | 95th percentile | mean | along the worst axis: median | "
          "95th percentile | U at the stop: median |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    summary = {}
    for follow, rs in results.items():
        t = [r["touches"] for r in rs]
        e = [r["error"] for r in rs]
        q1, med, q3 = quartiles(t)
        a = [r["along"] for r in rs]
        e95 = statistics.quantiles(e, n=20, method="inclusive")[18] if len(e) > 1 else e[0]
        a95 = statistics.quantiles(a, n=20, method="inclusive")[18] if len(a) > 1 else a[0]
        summary[follow] = (med, statistics.median(e))
        print(f"| {follow} | {q1:g} | {med:g} | {q3:g} | {min(t)} | {max(t)} | "
              f"{statistics.median(e):.4f} | {e95:.4f} | {statistics.fmean(e):.4f} | "
              f"{statistics.median(a):.4f} | {a95:.4f} | "
              f"{statistics.median(r['u'] for r in rs):.4f} |")
    saving = 1.0 - summary["advisor"][0] / summary["fixed"][0]
    print(f"\nMedian touches: {summary['advisor'][0]:g} guided against {summary['fixed'][0]:g} "
          f"fixed, {100.0 * saving:.1f} % fewer; median offset error "
          f"{summary['advisor'][1]:.4f} guided, {summary['fixed'][1]:.4f} fixed.")
    paired = [a["touches"] < f["touches"] for a, f in zip(results["advisor"], results["fixed"])]
    print(f"The guided operator needed fewer touches than the fixed one for "
          f"{sum(paired)} of {len(paired)} seeds.\n")
    for follow, rs in results.items():
        print(f"Touches, {follow}:")
        for lo, hi, n in histogram([r["touches"] for r in rs], 5):
            print(f"    {lo:3d}-{hi - 1:3d} {'#' * n} {n}")
    if failed:
        print("\nNot stopped: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
