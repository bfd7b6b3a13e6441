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
echo "quickstart: configuring build/native" >&2
cmake --preset native >/dev/null
# The build's own progress lines ("[ 42%] Building ..."), on stderr so that
# what follows on stdout is the calibration's report alone.
echo "quickstart: building libverrin.so and verrin ($jobs jobs, a minute or two)" >&2
cmake --build --preset native --target verrin -j "$jobs" >&2
echo "quickstart: calibrating examples/sample-readings.csv" >&2
# The sample was simulated with 0.01 of noise, a typical arm's repeatability,
# which allows a probe two sigma of about 0.02: ask for 0.05, not the
# library's default of 0.005.
exec build/native/bin/verrin calibrate examples/sample-readings.csv --target 0.05 "$@"
