#!/usr/bin/env python3
"""The touch advisor's study: simulated operators (one per seed) who touch
where the advisor says, against operators who follow the fixed 29-step order
repeated, each until the advisor's stop rule holds (the same target for the
U, k = 2, of the offset's error: 2 sigma sqrt(trace)). For each it counts the
touches and measures the offset error of the set (the joint fit's offset
against the simulation's truth).

    scripts/advisor_study.py --verrin build/native/bin/verrin --seeds 100 \
        --target 0.008 --noise 0.01 --jobs 4 --worst-axis-rule

With --worst-axis-rule it also finds, on each set's prefixes, where the rule
on the largest semi-axis alone would have stopped it (the same touches up to
there: the ranking does not depend on the rule) and summarises those sets
too. For each order it compares the predicted mean squared error, the mean
of (U / 2)^2 at the stop, with the measured mean of the squared error
lengths over the operators (and along the worst axis the same with the
largest semi-axis): a ratio near 1 says the linear prediction holds.

Prints a Markdown summary (medians, quartiles, the distributions) and exits
1 when a run did not stop or a set was not advised on. Files are written
into a scratch folder of its own (--scratch, default a new temporary one).
"""
import argparse
import concurrent.futures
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


def advise(verrin, path, target, options):
    r = run([verrin, "advise", path, "--target", str(target),
             "--arm-sigma", str(options.arm_sigma), "--json"])
    return r.returncode, json.loads(r.stdout)


def measured(j, truth, stopped, touches):
    d = [a - b for a, b in zip(j["probe"], truth)]
    along = abs(sum(a * b for a, b in zip(d, j["worstDirection"])))
    return {"touches": touches, "stopped": stopped,
            "error": math.hypot(*d), "along": along, "u": j["predictedU"],
            "worst_u": j["worstAxisU"]}


def worst_axis_stop(verrin, path, target, options):
    """The first prefix of the set at which the rule on the largest
    semi-axis holds: nothing else stands against stopping and that axis's U
    is within the target."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = next(i for i, line in enumerate(lines) if line.startswith("x,y,z"))
    readings = [line for line in lines[header + 1:] if line.strip()]
    prefix = path + ".prefix.csv"
    for m in range(1, len(readings) + 1):
        with open(prefix, "w", encoding="utf-8") as f:
            f.write("\n".join(lines[:header + 1] + readings[:m]) + "\n")
        rc, j = advise(verrin, prefix, target, options)
        others = [r for r in j["reasons"] if r != "target-not-reached"]
        if not others and j["worstAxisU"] is not None and j["worstAxisU"] <= target:
            return rc, j, m
    return None


def one(verrin, follow, seed, options, scratch):
    path = os.path.join(scratch, f"{follow}-{seed}.csv")
    target = options.guided_target if follow == "advisor" and options.guided_target else options.target
    r = run([verrin, "simulate", "--guided", "--follow", follow, "--seed", str(seed),
             "--noise", str(options.noise), "--angle-noise", str(options.angle_noise),
             "--target", str(target),
             "--arm-sigma", str(options.arm_sigma), "--cap", str(options.cap), "-o", path])
    if r.returncode != 0:
        raise RuntimeError(f"simulate {follow} seed {seed}: {r.stderr.strip()}")
    rc, j = advise(verrin, path, target, options)
    truth = truth_probe(path)
    out = {"rule": measured(j, truth, bool(j["stop"]) and rc == 0, count_readings(path))}
    if options.worst_axis_rule:
        found = worst_axis_stop(verrin, path, target, options)
        out["worst"] = (measured(found[1], truth, True, found[2]) if found else
                        {"touches": 0, "stopped": False, "error": math.nan, "along": math.nan,
                         "u": math.nan, "worst_u": math.nan})
    return out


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
    p.add_argument("--jobs", type=int, default=1, help="runs at a time")
    p.add_argument("--worst-axis-rule", action="store_true",
                   help="also where the rule on the largest semi-axis alone would have stopped")
    options = p.parse_args()
    scratch = options.scratch or tempfile.mkdtemp(prefix="advisor-study-")
    os.makedirs(scratch, exist_ok=True)

    seeds = range(options.first_seed, options.first_seed + options.seeds)
    orders = ("advisor", "fixed")
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = {(f, seed): pool.submit(one, options.verrin, f, seed, options, scratch)
                   for seed in seeds for f in orders}
        done = {key: fut.result() for key, fut in futures.items()}
    rules = ["rule"] + (["worst"] if options.worst_axis_rule else [])
    results = {(f, rule): [done[(f, seed)][rule] for seed in seeds]
               for rule in rules for f in orders}
    names = {("advisor", "rule"): "guided", ("fixed", "rule"): "fixed",
             ("advisor", "worst"): "guided, worst-axis rule",
             ("fixed", "worst"): "fixed, worst-axis rule"}

    failed = [f"{names[key]} seed {options.first_seed + i}" for key, rs in results.items()
              for i, r in enumerate(rs) if not r["stopped"]]
    print(f"Touch advisor study: {options.seeds} operators (seeds {options.first_seed} to "
          f"{options.first_seed + options.seeds - 1}), target U {options.target}, noise "
          f"{options.noise}, angle noise {options.angle_noise} degrees, arm sigma "
          f"{options.arm_sigma}" +
          (f", guided target {options.guided_target}" if options.guided_target else "") + "\n")
    print("| order | touches: lower quartile | median | upper quartile | min | max | "
          "offset error: median | 95th percentile | mean | along the worst axis: median | "
          "95th percentile | U at the stop: median | largest semi-axis at the stop: median |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    summary = {}
    for key, rs in results.items():
        rs = [r for r in rs if r["stopped"]] or rs
        t = [r["touches"] for r in rs]
        e = [r["error"] for r in rs]
        q1, med, q3 = quartiles(t)
        a = [r["along"] for r in rs]
        e95 = statistics.quantiles(e, n=20, method="inclusive")[18] if len(e) > 1 else e[0]
        a95 = statistics.quantiles(a, n=20, method="inclusive")[18] if len(a) > 1 else a[0]
        summary[key] = (med, statistics.median(e), e95)
        print(f"| {names[key]} | {q1:g} | {med:g} | {q3:g} | {min(t)} | {max(t)} | "
              f"{statistics.median(e):.4f} | {e95:.4f} | {statistics.fmean(e):.4f} | "
              f"{statistics.median(a):.4f} | {a95:.4f} | "
              f"{statistics.median(r['u'] for r in rs):.4f} | "
              f"{statistics.median(r['worst_u'] for r in rs):.4f} |")
    print("\nThe prediction against the measured errors (mean squared, over the operators):\n")
    print("| order | predicted mean squared error, (U / 2)^2 | measured | measured / predicted | "
          "along the worst axis: predicted | measured | measured / predicted |")
    print("|---|---|---|---|---|---|---|")
    for key, rs in results.items():
        rs = [r for r in rs if r["stopped"]] or rs
        pe = statistics.fmean((r["u"] / 2.0) ** 2 for r in rs)
        me = statistics.fmean(r["error"] ** 2 for r in rs)
        pa = statistics.fmean((r["worst_u"] / 2.0) ** 2 for r in rs)
        ma = statistics.fmean(r["along"] ** 2 for r in rs)
        print(f"| {names[key]} | {pe:.3g} | {me:.3g} | {me / pe:.2f} | {pa:.3g} | {ma:.3g} | "
              f"{ma / pa:.2f} |")
    for rule in rules:
        g, f = summary[("advisor", rule)], summary[("fixed", rule)]
        saving = 1.0 - g[0] / f[0]
        print(f"\n{names[('advisor', rule)]} against {names[('fixed', rule)]}: median touches "
              f"{g[0]:g} against {f[0]:g}, {100.0 * saving:.1f} % fewer; offset error median "
              f"{g[1]:.5f} against {f[1]:.5f}, 95th percentile {g[2]:.5f} against {f[2]:.5f}.")
        paired = [a["touches"] < b["touches"] for a, b in
                  zip(results[("advisor", rule)], results[("fixed", rule)])]
        print(f"The guided operator needed fewer touches than the fixed one for "
              f"{sum(paired)} of {len(paired)} seeds.")
    print()
    for key in [(f, "rule") for f in orders]:
        print(f"Touches, {names[key]}:")
        for lo, hi, n in histogram([r["touches"] for r in results[key]], 5):
            print(f"    {lo:3d}-{hi - 1:3d} {'#' * n} {n}")
    if failed:
        print("\nNot stopped: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
