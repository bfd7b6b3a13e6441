#!/bin/sh
# Runs a GoogleTest program under Wine and fails unless the program got to
# its end. Wine gives exit code 0 to a program it ended from outside (its
# server gone), so the exit code alone would pass a run cut off half-way;
# GoogleTest writes its XML report only once every test has run. (Z: is
# the drive Wine maps to the Linux root.)
report=$(mktemp --suffix=.xml) || exit 1
trap 'rm -f "$report"' EXIT
"$(dirname "$0")/run-under-wine.sh" "$@" "--gtest_output=xml:Z:$report"
status=$?
if [ "$status" -eq 0 ] && ! grep -q "<testsuites" "$report"; then
  echo "$1: ended without finishing its tests (no report written)" >&2
  status=1
fi
exit "$status"
