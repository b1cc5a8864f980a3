#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR SOURCE_DIR RENDER_PICTURES
#
# Validates the menu entry, installs the build into a scratch prefix and checks
# that the program, the entry and the icons land where the desktop looks for
# them, that the entry names what was installed, and that the committed icons
# are what the renderer makes.
set -euo pipefail
cmake=$1 build=$2 source=$3 render=$4
entry=$source/assets/velmora.desktop

source "$(dirname "$0")/checks.sh"

desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}

[ -x "$prefix/bin/velmora" ] || fail "bin/velmora missing or not executable"
[ -f "$prefix/share/man/man1/velmora.1.gz" ] || fail "share/man/man1/velmora.1.gz missing"
installed_entry=$prefix/share/applications/velmora.desktop
if [ -f "$installed_entry" ]; then
  desktop-file-validate "$installed_entry" || fail "the installed entry does not validate"
else
  fail "share/applications/velmora.desktop missing"
fi

# Width and height from a PNG's header (big-endian, bytes 16 to 23).
png_size() {
  local words
  words=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
  read -r w0 w1 w2 w3 h0 h1 h2 h3 <<<"$words"
  echo "$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))"
}
hicolor=$prefix/share/icons/hicolor
for size in 16 32 48 64 128 256; do
  icon=$hicolor/${size}x${size}/apps/velmora.png
  if [ ! -f "$icon" ]; then
    fail "icon ${size}x${size} missing"
  elif [ "$(png_size "$icon")" != "${size}x${size}" ]; then
    fail "icon in ${size}x${size} is $(png_size "$icon")"
  fi
done
svg=$hicolor/scalable/apps/velmora.svg
grep -q '<svg' "$svg" 2>/dev/null || fail "scalable/apps/velmora.svg missing or not SVG"

# The entry starts the installed program and shows the installed icon.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no installed program"
[ "${exec_line#* }" = "%F" ] || fail "Exec=$exec_line does not take files"
[ -f "$hicolor/48x48/apps/$icon_name.png" ] || fail "Icon=$icon_name names no installed icon"

# The media interface announces the same types as the entry.
types_header=$source/app/desktop_types.h
if [ -f "$types_header" ]; then
  sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort -u >"$work/entry_types"
  grep -oE '(audio|application)/[A-Za-z0-9.+-]+' "$types_header" | sort -u >"$work/bus_types"
  diff "$work/entry_types" "$work/bus_types" >&2 ||
    fail "MimeType of the entry and app/desktop_types.h differ (< entry, > header)"
fi

# The committed icons are a fresh rendering, byte for byte.
mkdir -p "$work/rendered"
"$render" "$work/rendered" "$source/assets/fonts" >&2 || fail "render_pictures failed"
for file in "$source"/assets/icons/*; do
  cmp -s "$file" "$work/rendered/icons/$(basename "$file")" ||
    fail "assets/icons/$(basename "$file") differs from a fresh rendering: re-run render_pictures"
done
[ "$(ls "$work/rendered/icons" | wc -l)" = "$(ls "$source/assets/icons" | wc -l)" ] ||
  fail "render_pictures writes icons that are not committed"

end_on_failures
echo "install: entry valid; program, entry and $(find "$hicolor" -name 'velmora.*' | wc -l) icons installed"
