#!/bin/sh
# Screenshots of verrin-host.exe under Wine on a virtual X server: the main
# dialog after a calibration of the sample readings, one step of the guided
# procedure, and the progress dialog during a run, as PNG files.
#
# Usage: tools/render-host.sh [OUTPUT_DIR]        (default build/screenshots)
#   VERRIN_HOST_BUILD  win32 build folder with bin/verrin-host.exe
#                      (default build/host-win32)
#   VERRIN_HOST_STEP   step of the guided procedure to show, 1 to 29 (default 8)
#   WINE_FONTS_DIR     Wine's own fonts, if not in a usual place
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VERRIN_HOST_BUILD:-$root/build/host-win32}
exe=$build/bin/verrin-host.exe
step=${VERRIN_HOST_STEP:-8}

if [ "${VERRIN_RENDER_INSIDE:-}" != 1 ]; then
  out=${1:-$root/build/screenshots}
  for tool in wine xvfb-run xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "render-host.sh: $tool is missing" >&2; exit 2; }
  done
  if [ ! -f "$exe" ]; then
    echo "render-host.sh: no $exe; build it first:" >&2
    echo "  cmake --preset win32 -B build/host-win32 && cmake --build build/host-win32 --target verrin_host" >&2
    exit 2
  fi
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  VERRIN_RENDER_INSIDE=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -br -nolisten tcp" "$0" "$out"
fi

# From here on inside the X server.
out=$1
export WINEPREFIX="$build/wineprefix-screenshots" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
# Without a window manager Wine must draw the captions itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# Some Wine packages do not find their own fonts, and the dialogs would come
# out in a stand-in: the templates ask for MS Sans Serif, the caption buttons
# use Marlett. Fonts in the prefix's Fonts folder are always found.
fonts=${WINE_FONTS_DIR:-}
for dir in /usr/share/wine/fonts /usr/lib/wine/fonts /opt/wine-stable/share/wine/fonts; do
  [ -z "$fonts" ] && [ -f "$dir/sserife.fon" ] && fonts=$dir
done
if [ -n "$fonts" ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
else
  echo "render-host.sh: Wine's fonts not found; set WINE_FONTS_DIR" >&2
fi

# The geometry WxH+X+Y of the top-level window whose title starts with $1.
geometry() {
  xwininfo -root -tree 2>/dev/null | awk -v title="\"$1" '
    index($0, title) { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+$/) { print $i; exit } }'
}

# shoot NAME TITLE ARGS...: starts the host with ARGS, waits for the window
# titled TITLE..., takes the screen and cuts that window out of it.
shoot() {
  name=$1 title=$2
  shift 2
  (cd "$root" && exec wine "$exe" "$@") &
  pid=$!
  where=
  tries=0
  while [ -z "$where" ] && [ $tries -lt 120 ]; do
    sleep 0.5
    tries=$((tries + 1))
    where=$(geometry "$title")
  done
  if [ -z "$where" ]; then
    echo "render-host.sh: no window \"$title...\" for $name" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  sleep 2  # painted, and for the progress dialog a few refreshes in
  import -window root "$out/screen-$name.png"
  convert "$out/screen-$name.png" -crop "$where" +repage "$out/$name.png"
  rm -f "$out/screen-$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$out/$name.png ($where)"
}

status=0
shoot host-main "Non KovaArm Verrin Calibration - target" \
  --show main --readings examples/sample-readings.csv --target 0.05 || status=1
shoot host-step "Non KovaArm Verrin Calibration - Digitize" --show step --step "$step" || status=1
shoot host-progress "Sphere Calibration" \
  --show progress --readings examples/sample-readings.csv --target 1e-9 || status=1
wineserver -k 2>/dev/null || true
exit $status
