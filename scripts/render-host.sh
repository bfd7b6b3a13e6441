#!/bin/sh
# Screenshots of verrin-host.exe under Wine on a virtual X server: the main
# dialog after a calibration of the sample readings (with a tolerance of the
# offset's uncertainty) and after the whole guided
# procedure (the touches in their groups' colours), one step of the guided
# procedure, the advised-touch window after a few touches, the progress dialog
# during a run, and the Verify arm window on a size recording, as PNG files.
#
# Usage: scripts/render-host.sh [OUTPUT_DIR]        (default build/screenshots)
#   VERRIN_HOST_BUILD  win32 build folder with bin/verrin-host.exe
#                      (default build/win32, the win32 preset's)
#   VERRIN_HOST_STEP   step of the guided procedure to show, 1 to 29 (default 8)
#   VERRIN_HOST_TOUCHES  advised touches taken before their window is shown (default 12)
#   WINE_FONTS_DIR     Wine's own fonts (Debian: fonts-wine), if not in a usual place
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-fonts.sh"
build=${VERRIN_HOST_BUILD:-$root/build/win32}
exe=$build/bin/verrin-host.exe
step=${VERRIN_HOST_STEP:-8}
touches=${VERRIN_HOST_TOUCHES:-12}

if [ "${VERRIN_RENDER_INSIDE:-}" != 1 ]; then
  out=${1:-$root/build/screenshots}
  for tool in wine xvfb-run xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "render-host.sh: $tool is missing" >&2; exit 2; }
  done
  if [ ! -f "$exe" ]; then
    echo "render-host.sh: no $exe; build it first:" >&2
    echo "  cmake --preset win32 && cmake --build --preset win32 --target verrin_host" >&2
    exit 2
  fi
  wine_fonts_dir >/dev/null || exit 2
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
# Wine's own fonts, where this prefix always finds them (scripts/wine-fonts.sh).
copy_wine_fonts "$WINEPREFIX"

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
  --show main --readings examples/sample-readings.csv --target 0.05 --tolerance 0.05 || status=1
shoot host-guided "Non KovaArm Verrin Calibration - target" --show guided --target 0.05 || status=1
shoot host-step "Non KovaArm Verrin Calibration - Digitize" --show step --step "$step" || status=1
shoot host-advisor "Non KovaArm Verrin Calibration - Advised touches" \
  --show advisor --touches "$touches" --target 0.007 || status=1
shoot host-progress "Sphere Calibration" \
  --show progress --readings examples/sample-readings.csv --target 1e-9 || status=1
# The Verify arm window on a size recording of the simulated arm.
verify_readings="$out/verify-size.csv"
wine "$build/bin/verrin.exe" simulate --verify size --seed 3 -o "$verify_readings" >/dev/null 2>&1 &&
  shoot host-verify "Verify arm - " --show verify --readings "$verify_readings" --mpe 0.1 \
    --probe 0,0,150,1.5 ||
  status=1
rm -f "$verify_readings"
wineserver -k 2>/dev/null || true
exit $status
