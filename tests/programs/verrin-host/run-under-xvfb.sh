#!/bin/sh
# Runs a command on a virtual X server of its own; exit 77 (CTest: skipped)
# where there is no Xvfb. The server takes a free display number itself and
# says which (-displayfd), so window tests may run side by side, and beside
# other runs on the machine, without two of them choosing the same number.
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb not found: the window tests are skipped"
  exit 77
fi
dir=$(mktemp -d) || exit 1
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
number=
read -r number <"$dir/display"
case $number in
  ''|*[!0-9]*)
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1 ;;
esac
DISPLAY=:$number
export DISPLAY
"$@"
status=$?
exit "$status"
