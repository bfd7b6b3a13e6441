#!/bin/sh
# Redraws the step pictures into resources/bitmaps, where verrin.rc takes them
# from. Commit the result together with the change to the generator.
set -e
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/draw_bitmaps.py" "$here/../../resources/bitmaps"
