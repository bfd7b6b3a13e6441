#!/usr/bin/env bash
# Builds libverrin.so and the verrin command, then calibrates the bundled
# sample readings and prints the result.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target verrin -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec build/native/bin/verrin calibrate examples/sample-readings.csv "$@"
