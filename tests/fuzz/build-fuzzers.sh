#!/usr/bin/env bash
# Builds the libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz/bin (fuzz_readings_file,
# fuzz_calibrate, fuzz_calibrate_counts, fuzz_check, fuzz_pivot,
# fuzz_verification). Every
# object, the library's too, is instrumented for coverage. Run a target on a
# copy of its committed corpus, for example:
#
#   mkdir -p /tmp/corpus && cp tests/fuzz/corpus/calibrate/* /tmp/corpus/
#   build/fuzz/bin/fuzz_calibrate -max_total_time=600 -timeout=60 /tmp/corpus
set -euo pipefail
cd "$(dirname "$0")/../.."

clang=${CLANG:-clang-14}
clangxx=${CLANGXX:-clang++-14}
jobs=${JOBS:-6}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVERRIN_FUZZ=ON -DVERRIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_readings_file fuzz_calibrate \
  fuzz_calibrate_counts fuzz_check fuzz_pivot fuzz_verification
