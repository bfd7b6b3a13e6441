# Wine's own fonts for the screenshot scripts (sourced, POSIX sh). Some Wine
# packages do not find them, and dialogs would come out in a stand-in font
# with a broken close glyph: the templates ask for MS Sans Serif (sserife.fon),
# the caption buttons use Marlett. Debian ships them in fonts-wine.
#
#   wine_fonts_dir            prints the folder holding them, or fails loudly
#   copy_wine_fonts PREFIX    copies them into the prefix's Fonts folder, where
#                             Wine always finds them

wine_fonts_dir() {
  for dir in ${WINE_FONTS_DIR:-} /usr/share/wine/fonts /usr/lib/wine/fonts /opt/wine-stable/share/wine/fonts; do
    if [ -f "$dir/sserife.fon" ] && [ -f "$dir/marlett.ttf" ]; then
      echo "$dir"
      return 0
    fi
  done
  echo "$0: Wine's fonts (sserife.fon, marlett.ttf) not found: install Debian's fonts-wine" \
       "(scripts/install-test-deps.sh does) or set WINE_FONTS_DIR" >&2
  return 1
}

copy_wine_fonts() {
  mkdir -p "$1/drive_c/windows/Fonts"
  cp -n "$(wine_fonts_dir)"/* "$1/drive_c/windows/Fonts/" 2>/dev/null || true
}
