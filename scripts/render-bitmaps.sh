#!/bin/sh
# The step pictures as PNG files, for a look: each one at its own size and
# enlarged three times, and a contact sheet with every picture beside the
# steps that show it.
#
#   scripts/render-bitmaps.sh OUTPUT_DIR [BITMAP_DIR]
#
# BITMAP_DIR defaults to the committed resources/bitmaps; give the build
# tree's scripts/bitmaps/bitmaps (target verrin_bitmaps) to look at a change
# before committing it. Writes OUTPUT_DIR/<id>_<name>.png,
# OUTPUT_DIR/large/<id>_<name>.png and OUTPUT_DIR/contact_sheet.png.
# Needs ImageMagick (convert, montage).
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT_DIR [BITMAP_DIR]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
bitmaps=${2:-$here/../resources/bitmaps}
header="$here/../include/verrin/verrin_resources.h"
mkdir -p "$1/large"
out=$(cd "$1" && pwd)

# Which steps show which picture, from the table in verrin_resources.h:
# "<bitmap id> <string ids>" lines.
steps=$(sed -n 's/^ *{VERRIN_IDS_\([A-Z_0-9]*\), VERRIN_IDB_\([A-Z_0-9]*\),.*/\1 \2/p' "$header")
define() { sed -n "s/^#define $1 \([0-9]*\)\$/\1/p" "$header"; }
mapping=$(echo "$steps" | while read -r step bitmap; do
  echo "$(define "VERRIN_IDB_$bitmap") $(define "VERRIN_IDS_$step")"
done)

set --
for bmp in "$bitmaps"/*.bmp; do
  name=$(basename "$bmp" .bmp)
  id=${name%%_*}
  convert "$bmp" "$out/$name.png"
  convert "$bmp" -filter point -resize 300% "$out/large/$name.png"
  shown=$(echo "$mapping" | awk -v id="$id" '$1 == id { printf "%s%s", sep, $2; sep = ", " }')
  set -- "$@" -label "$id ${name#*_}\nsteps $shown" "$out/large/$name.png"
done

montage "$@" -tile 5x -geometry +8+8 -pointsize 22 -background white \
  -title "Verrin.dll step pictures (bitmap ID, picture, the steps that show it)" \
  "$out/contact_sheet.png"
echo "$out/contact_sheet.png"
