#!/bin/sh
# Runs a command on a virtual X server of its own; exit 77 (CTest: skipped)
# where there is no xvfb-run.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: the window tests are skipped"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
