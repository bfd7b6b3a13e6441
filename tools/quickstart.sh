#!/usr/bin/env bash
# Builds libverrin.so and the verrin command, then calibrates the bundled
# sample readings and prints the result.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-test-deps.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target verrin -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
# The sample was simulated with 0.01 of noise, a typical arm's repeatability,
# which allows a probe two sigma of about 0.02: ask for 0.05, not the
# library's default of 0.005.
exec build/native/bin/verrin calibrate examples/sample-readings.csv --target 0.05 "$@"
