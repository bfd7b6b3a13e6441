#!/usr/bin/env bash
# Installs what is missing, builds every preset (Linux, ASan+UBSan, TSan and
# 32-bit Windows) and runs every suite, the Windows programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall time goes to the log, where CI's time is seen.
phase_start=$SECONDS
phase_end() { echo "=== $1: $(( SECONDS - phase_start )) s"; phase_start=$SECONDS; }

scripts/install-test-deps.sh
phase_end "dependencies"

# VERRIN_JOBS sets the parallel jobs; by default the processors, at most 4.
jobs=${VERRIN_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ -z "${VERRIN_JOBS:-}" ] && [ "$jobs" -gt 4 ] && jobs=4

for preset in native native-asan native-tsan win32; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  phase_end "$preset: build"
  echo "=== $preset: test"
  runner=()
  # ThreadSanitizer cannot map its shadow memory under high address-space
  # randomisation on some kernels; running without it is harmless.
  if [ "$preset" = native-tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    runner=(setarch "$(uname -m)" -R)
  fi
  "${runner[@]}" ctest --preset "$preset" -j "$jobs"
  phase_end "$preset: test"
done

echo "=== benchmarks (short run)"
build/native/bin/verrin_bench --benchmark_min_time=0.01 >/dev/null
phase_end "benchmarks"
echo "All builds and suites passed."
