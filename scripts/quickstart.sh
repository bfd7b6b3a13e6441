#!/usr/bin/env bash
# Builds libverrin.so and the verrin command, then calibrates the bundled
# sample readings and prints the result.
#
#   VERRIN_JOBS  parallel compile jobs (default: the processors, at most 4)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VERRIN_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [ "$jobs" -ge 1 ] 2>/dev/null; then
  echo "quickstart.sh: VERRIN_JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
[ -z "${VERRIN_JOBS:-}" ] && [ "$jobs" -gt 4 ] && jobs=4
scripts/install-test-deps.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target verrin -j "$jobs" >/dev/null
# The sample was simulated with 0.01 of noise, a typical arm's repeatability,
# which allows a probe two sigma of about 0.02: ask for 0.05, not the
# library's default of 0.005.
exec build/native/bin/verrin calibrate examples/sample-readings.csv --target 0.05 "$@"
