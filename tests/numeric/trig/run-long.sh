#!/usr/bin/env bash
# The long run of the sine and cosine: CHUNKS million random arguments
# (default 100) natively against MPFR, then the first WINE_CHUNKS of them
# (default 20) under Wine, whose digests must equal the native ones. Run from
# the source root after building the native and win32 presets.
#
#   tests/numeric/trig/run-long.sh [CHUNKS] [WINE_CHUNKS]
set -euo pipefail
cd "$(dirname "$0")/../../.."
chunks=${1:-100}
wine_chunks=${2:-20}
jobs=${VERRIN_JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run_parallel() {  # program prefix chunks
  local program=$1 prefix=$2 count=$3 per=$(( ($3 + jobs - 1) / jobs )) start=0 i=0
  local pids=()
  while [ "$start" -lt "$count" ]; do
    n=$(( count - start < per ? count - start : per ))
    $program "$start" "$n" >"$out/$prefix.$i.out" 2>"$out/$prefix.$i.err" & pids+=($!)
    start=$(( start + n )); i=$(( i + 1 ))
  done
  local status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  cat "$out/$prefix".*.err
  sort -n -k2 "$out/$prefix".*.out >"$out/$prefix.all"
  return $status
}

echo "native: $chunks million arguments against MPFR"
run_parallel build/native/bin/trig_long_run native "$chunks"
echo "wine: $wine_chunks million arguments"
export WINEPREFIX=${WINEPREFIX:-$PWD/build/win32/wineprefix} WINEDEBUG=-all
run_parallel "wine build/win32/bin/trig_long_run.exe" wine "$wine_chunks"
head -n "$wine_chunks" "$out/native.all" | tr -d '\r' >"$out/native.first"
tr -d '\r' <"$out/wine.all" >"$out/wine.first"
if cmp -s "$out/native.first" "$out/wine.first"; then
  echo "wine digests equal the native ones for all $wine_chunks chunks"
else
  diff "$out/native.first" "$out/wine.first" | head
  exit 1
fi
