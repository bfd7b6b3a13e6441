#!/usr/bin/env bash
# How long a calibration takes, measured in one run and printed as one
# Markdown table: the library's whole calibration in-process (verrin_bench's
# BM_Calibration), the check (BM_Check), and the whole `verrin calibrate
# --json` process, at 60, 120 and 500 readings, logs off and both logs on,
# natively and, when the win32 preset is built and Wine is there, verrin.exe
# with Verrin.dll under Wine. Under Wine the in-process figure is the DLL's own
# run time, the "seconds" that verrin.exe calibrate --json prints (or
# verrin_bench.exe's, if the win32 build has one).
#
#   bench/performance-table.sh [NATIVE_BUILD [WIN32_BUILD]]
#
# The build folders default to build/native and build/win32 of the source
# tree; the table goes to standard output, what is being measured to standard
# error.
# The processes' readings come from `verrin simulate --count N --seed 7`, run
# with --target "$TARGET" (default 0.05); BM_Calibration's are its own
# (spreadReadings, noise 0.002), so its column and the run's own seconds are
# of different readings. Each process is timed ROUNDS times natively (default
# 41) and WINE_ROUNDS times under Wine (default 31), all commands of a build in
# alternation with `verrin --version` (bench/process_times.py), so the start-up
# can be taken off in pairs; each benchmark is repeated REPETITIONS times
# (default 5). All figures are medians, in milliseconds; the load average at
# the start and the end is printed under the table. About two minutes on an
# idle machine, more on a loaded one (Wine's own start-up, some 250 ms a process,
# is most of it).
set -euo pipefail
# A build folder named relative to where the script was started, or else to
# the source tree (the defaults).
from_here() {  # path
    if [ -n "$1" ] && [ -d "$1" ]; then (cd "$1" && pwd); else printf '%s\n' "$1"; fi
}
native=$(from_here "${1:-}")
win32=$(from_here "${2:-}")
cd "$(dirname "$0")/.."
native=${native:-build/native}
win32=${win32:-build/win32}
rounds=${ROUNDS:-41}
wine_rounds=${WINE_ROUNDS:-31}
repetitions=${REPETITIONS:-5}
target=${TARGET:-0.05}
counts=(60 120 500)

if [ ! -x "$native/bin/verrin" ]; then
    echo "performance-table.sh: no $native/bin/verrin; build the native preset first" >&2
    exit 2
fi
native=$(cd "$native" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)
note() { echo "performance-table.sh: $*" >&2; }

for count in "${counts[@]}"; do
    "$native/bin/verrin" simulate --count "$count" --seed 7 -o "$work/readings-$count.csv"
done

# The in-process benchmarks: medians of REPETITIONS repetitions.
bench() {  # output runner...
    local output=$1
    shift
    if ! "$@" --benchmark_filter='^BM_(Calibration|Check)/' \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_format=json --benchmark_out_format=json --benchmark_out="$output" \
        >/dev/null 2>"$work/bench-errors"; then
        note "the benchmarks failed: $(tail -n 3 "$work/bench-errors")"
        rm -f "$output"
    fi
}
if [ -x "$native/bin/verrin_bench" ]; then
    note "native benchmarks"
    bench "$work/bench-native.json" "$native/bin/verrin_bench"
else
    note "no $native/bin/verrin_bench (VERRIN_BUILD_BENCHMARKS off?): no in-process figures"
fi

# The processes of one build, alternating with its --version.
processes() {  # build rounds output runner...
    local build=$1 rounds=$2 output=$3
    shift 3
    local run
    run=$(printf '%q ' "$@")
    local commands=("version=$run --version")
    for count in "${counts[@]}"; do
        local calibrate
        calibrate=$(printf '%q ' calibrate "$work/readings-$count.csv" --json --target "$target")
        commands+=("$count off=$run $calibrate")
        commands+=("$count on=$run $calibrate $(printf '%q ' --probe-log "$work/$build-probe.log" \
            --sphere-log "$work/$build-sphere.log")")
    done
    if ! python3 bench/process_times.py --rounds "$rounds" --warmup 2 --field seconds --json \
        "${commands[@]}" >"$output" 2>"$work/process-errors"; then
        note "timing the $build processes failed: $(tail -n 3 "$work/process-errors")"
        rm -f "$output"
    fi
}
note "native processes"
processes native "$rounds" "$work/processes-native.json" "$native/bin/verrin"

wine_build=""
if [ -x "$win32/bin/verrin.exe" ] && command -v wine >/dev/null; then
    win32=$(cd "$win32" && pwd)
    export WINEPREFIX=${WINEPREFIX:-$win32/wineprefix} WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -d "$WINEPREFIX" ]; then
        note "making the Wine prefix $WINEPREFIX"
        cmake/prepare-wine-prefix.sh >/dev/null 2>&1
    fi
    wine_build=$win32
    if [ -f "$win32/bin/verrin_bench.exe" ]; then
        note "Wine benchmarks"
        bench "$work/bench-wine.json" wine "$win32/bin/verrin_bench.exe"
    fi
    note "Wine processes"
    processes wine "$wine_rounds" "$work/processes-wine.json" wine "$win32/bin/verrin.exe"
else
    note "no $win32/bin/verrin.exe or no wine: native figures only"
fi

python3 - "$work" "$rounds" "$wine_rounds" "$repetitions" "$target" "$wine_build" \
    "$load_at_start" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(($(date +%s) - started))" <<'EOF'
import json
import os
import sys

work, rounds, wine_rounds, repetitions, target, wine_build, load_start, load_end, took = sys.argv[1:]


def load(name):
    path = os.path.join(work, name)
    if not os.path.isfile(path):
        return None
    with open(path) as f:
        return json.load(f)


def benchmark_medians(data):
    """{(name, readings, logs): median real time in ms}."""
    medians = {}
    for b in (data or {}).get("benchmarks", []):
        if b.get("aggregate_name") != "median":
            continue
        parts = b["run_name"].split("/")
        fields = dict(p.split(":", 1) for p in parts[1:] if ":" in p)
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        key = (parts[0], int(fields.get("readings", 0)), fields.get("logs", "0") == "1")
        medians[key] = b["real_time"] * scale
    return medians


def ms(value, digits=None):
    if value is None:
        return "—"
    if digits is None:
        digits = 2 if value < 10 else 1 if value < 100 else 0
    return f"{value:.{digits}f}"


builds = [("native", "native", load("bench-native.json"), load("processes-native.json"))]
if wine_build:
    builds.append(("wine", "`Verrin.dll` under Wine", load("bench-wine.json"),
                   load("processes-wine.json")))

print("| readings | logs | build | library in-process (`BM_Calibration`) "
      "| the run's own `seconds` | check (`BM_Check`) | `verrin calibrate --json` "
      "| minus `verrin --version` |")
print("|---|---|---|---|---|---|---|---|")
versions = []
for count in (60, 120, 500):
    for logs in (False, True):
        for key, title, bench, processes in builds:
            medians = benchmark_medians(bench)
            results = {r["label"]: r for r in (processes or {}).get("results", [])}
            run = results.get(f"{count} {'on' if logs else 'off'}")
            seconds = run.get("field") if run else None
            print(f"| {count} | {'on' if logs else 'off'} | {title} "
                  f"| {ms(medians.get(('BM_Calibration', count, logs)))} "
                  f"| {ms(None if seconds is None else seconds * 1e3)} "
                  f"| {ms(medians.get(('BM_Check', count, False)))} "
                  f"| {ms(run['wall_ms'] if run else None)} "
                  f"| {ms(run['minus_first_ms'] if run else None)} |")
for key, title, bench, processes in builds:
    results = {r["label"]: r for r in (processes or {}).get("results", [])}
    if "version" in results:
        v = results["version"]
        versions.append(f"{title} {ms(v['wall_ms'])} ms (CPU {ms(v['cpu_ms'])} ms)")
benchmarked = any(bench for _, _, bench, _ in builds)
wine_note = f" and {wine_rounds} under Wine" if wine_build else " (no Wine build)"
print()
print(f"`verrin --version`: {'; '.join(versions) or '—'}. Medians in ms: "
      + (f"benchmarks of {repetitions} repetitions (real time), " if benchmarked
         else "no benchmarks (no verrin_bench), ")
      + f"processes of {rounds} rounds natively{wine_note}, each round every command once in "
      f"turn; \"minus\" is the median of each round's difference. Processes: readings from "
      f"`verrin simulate --count N --seed 7`, `--target {target}`, logs on = `--probe-log` and "
      f"`--sphere-log`. Load average {load_start} at the start, {load_end} at the end; {took} s "
      f"in all.")
EOF
