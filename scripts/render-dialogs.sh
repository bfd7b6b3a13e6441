#!/bin/sh
# Screenshots of Verrin.dll's two dialog templates as a host creates them,
# each empty and filled with example values, taken under Wine in a virtual
# X server.
#
#   scripts/render-dialogs.sh WIN32_BUILD_DIR OUTPUT_DIR
#
# WIN32_BUILD_DIR is a build of the win32 preset with Verrin.dll and
# verrin_dialog_viewer.exe built (both land in its bin/ folder). Writes
# dialog_139.png, dialog_139_filled.png, dialog_140.png and
# dialog_140_filled.png. Needs wine, xvfb-run, ImageMagick (import, convert)
# and Wine's own fonts (Debian: fonts-wine; or WINE_FONTS_DIR).
set -eu
. "$(dirname "$0")/wine-fonts.sh"

if [ $# -ne 2 ]; then
  echo "usage: $0 WIN32_BUILD_DIR OUTPUT_DIR" >&2
  exit 2
fi
wine_fonts_dir >/dev/null || exit 2
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

dll="$build/bin/Verrin.dll"
viewer="$build/bin/verrin_dialog_viewer.exe"
for f in "$dll" "$viewer"; do
  [ -f "$f" ] || { echo "$0: $f is missing; build verrin_shared and verrin_dialog_viewer" >&2; exit 1; }
done

# A prefix of its own: a Wine session started without a display would not
# draw into this one.
export WINEPREFIX="$build/wineprefix-dialogs"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wine sees the Unix file system as drive Z:.
dos() { printf 'Z:%s' "$1" | sed 's,/,\\,g'; }

shoot() {
  id=$1 name=$2 fill=${3:-}
  ready="$work/$name.ready"
  rm -f "$ready"
  # Inside one X server: a Wine desktop window at the top left, the dialog in
  # it; once it is drawn the viewer tells where, and the screen is grabbed.
  # shellcheck disable=SC2016,SC2086
  xvfb-run -a -s "-screen 0 800x600x24" sh -c '
    ready=$1 screen=$2
    shift 2
    wine explorer /desktop=verrin,640x480 "$@" &
    wine_pid=$!
    i=0
    while [ ! -s "$ready" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    sleep 0.5
    import -window root "$screen"
    wineserver -k 2>/dev/null || true
    wait $wine_pid 2>/dev/null || true
  ' shoot "$ready" "$work/$name.screen.png" \
    "$(dos "$viewer")" "$(dos "$dll")" "$id" $fill --seconds 30 --ready "$(dos "$ready")"
  [ -s "$ready" ] || { echo "$0: dialog $id did not come up" >&2; exit 1; }
  read -r left top width height < "$ready"
  convert "$work/$name.screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$out/$name.png"
  echo "$out/$name.png (${width}x${height})"
}

# The first start of Wine in a new prefix sets it up; do that outside the
# timing of the shots.
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
copy_wine_fonts "$WINEPREFIX"

shoot 139 dialog_139
shoot 139 dialog_139_filled --fill
shoot 140 dialog_140
shoot 140 dialog_140_filled --fill
