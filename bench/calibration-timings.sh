#!/usr/bin/env bash
# Whole calibrations through the verrin command, as a user runs them: 60, 120
# and 500 simulated readings (seed 7, target 0.05), logs off and both logs on,
# natively and, when the win32 preset is built, Verrin.dll under Wine. Prints
# the median wall time of each over RUNS runs (default 5), in milliseconds.
#
#   bench/calibration-timings.sh [NATIVE_BUILD [WIN32_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/native}
win32=${2:-build/win32}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median_ms() {  # command...
    local times=()
    "$@" >/dev/null 2>&1 || true  # warm-up
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-8s %-9s %10s %10s\n' readings build "logs off" "logs on"
for count in 60 120 500; do
    readings=$work/readings-$count.csv
    "$native/bin/verrin" simulate --count "$count" --seed 7 -o "$readings"
    for build in native win32; do
        if [ "$build" = native ]; then
            run=("$native/bin/verrin")
        else
            [ -x "$win32/bin/verrin.exe" ] || continue
            WINEPREFIX=${WINEPREFIX:-$(cd "$win32" && pwd)/wineprefix}
            export WINEPREFIX WINEDEBUG=-all
            run=(wine "$win32/bin/verrin.exe")
        fi
        off=$(median_ms "${run[@]}" calibrate "$readings" --target 0.05)
        on=$(median_ms "${run[@]}" calibrate "$readings" --target 0.05 \
            --probe-log "$work/probe.log" --sphere-log "$work/sphere.log")
        printf '%-8s %-9s %10s %10s\n' "$count" "$build" "$off" "$on"
    done
done
