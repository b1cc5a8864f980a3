#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION CARRIED_LIBRARY...
#
# Makes the Debian package from the build folder as the README says, has
# lintian check it, unpacks it into a scratch root and checks what it carries:
# the program, the menu entry, the icons and the metainfo, each valid and
# naming the others, the changelog, copyright and manual page, and a Depends
# line that covers every library the program and the libraries it carries load.
set -euo pipefail
build=$1 version=$2
shift 2
carried=("$@")

source "$(dirname "$0")/checks.sh"

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
}
deb=$work/out/velmora_${version}_amd64.deb
[ -f "$deb" ] || {
  ls "$work/out" >&2
  echo "FAIL: no velmora_${version}_amd64.deb" >&2
  exit 1
}
for field in Package=velmora Version="$version" Architecture=amd64; do
  [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] || fail "control field is not $field"
done

root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
[ -x "$usr/bin/velmora" ] || fail "usr/bin/velmora missing or not executable"
for size in 16 32 48 64 128 256; do
  [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/velmora.png" ] || fail "icon ${size}x${size} missing"
done
[ -f "$usr/share/icons/hicolor/scalable/apps/velmora.svg" ] || fail "scalable icon missing"
for license in DancingScript-OFL.txt DejaVu-LICENSE.txt OpenSans-Apache-2.0.txt; do
  [ -f "$usr/share/doc/velmora/fonts/$license" ] || fail "font license $license missing"
done

# lintian below asks for the changelog, the copyright and the manual page;
# the changelog must also speak of this version.
doc=$usr/share/doc/velmora
changelog_version=$(zcat "$doc/changelog.gz" 2>/dev/null | sed -n '1s/^velmora (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "newest changelog entry is '$changelog_version', the package is $version"

# lintian: no error, no warning. The program is hardened in every build; the
# fortified calls need the optimiser and are left to the sanitizers in their
# builds, so they are asked of an optimised build without them only.
cache=$build/CMakeCache.txt
hardening='hardening-no-relro|hardening-no-bindnow|hardening-no-pie|binary-has-unneeded-section'
if ! grep -qE '^VELMORA_(SANITIZE|TSAN|FUZZ):BOOL=ON' "$cache" &&
  grep -qE '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo|MinSizeRel)$' "$cache"; then
  hardening="$hardening|hardening-no-fortify-functions"
fi
lintian --info --fail-on none "$deb" >"$work/lintian" 2>"$work/lintian.err" || {
  cat "$work/lintian.err" >&2
  fail "lintian did not run"
}
grep -E '^[EW]: ' "$work/lintian" >&2 && fail "lintian reports errors or warnings (above)"
grep -E "^I: velmora: ($hardening) " "$work/lintian" >&2 && fail "lintian finds the program unhardened (above)"

entry=$usr/share/applications/velmora.desktop
metainfo=$usr/share/metainfo/velmora.metainfo.xml
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the packaged entry"
else
  fail "usr/share/applications/velmora.desktop missing"
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the packaged metainfo"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$usr/share/applications/$launchable" ] || fail "launchable '$launchable' names no packaged entry"
  newest=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | head -n1)
  [ "$newest" = "$version" ] || fail "newest release in the metainfo is '$newest', the package is $version"
  metainfo_categories=$(sed -n 's|.*<category>\(.*\)</category>.*|\1|p' "$metainfo" | sort | tr '\n' ';')
  entry_categories=$(sed -n 's/^Categories=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort | tr '\n' ';')
  [ "$metainfo_categories" = "$entry_categories" ] ||
    fail "metainfo categories '$metainfo_categories' differ from the entry's '$entry_categories'"
else
  fail "usr/share/metainfo/velmora.metainfo.xml missing"
fi

# Every shared library that the program or a carried library names must come
# from a package in Depends (the carried libraries themselves excepted, they
# are inside the program).
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u)
# A package is covered when Depends names it or names a package that depends
# on it (a library package may be a name over a flavoured build).
covered() {
  grep -qx "$1" <<<"$depends" && return 0
  local package
  for package in $depends; do
    dpkg-query -W -f='${Depends}\n' "$package" 2>/dev/null | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' |
      grep -qx "$1" && return 0
  done
  return 1
}
sonames=$(for binary in "$usr/bin/velmora" "${carried[@]}"; do
  readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | grep -v '\.dll$' | sort -u)
ldconfig -p >"$work/ldconfig"
# Each library's file under both names merged-/usr gives it, asked of dpkg at
# once (one search of its database is slow).
for soname in $sonames; do
  file=$(awk -v name="$soname" '$1 == name && /x86-64/ && !found { print $NF; found = 1 }' "$work/ldconfig")
  if [ -z "$file" ]; then
    fail "$soname is not installed here"
    continue
  fi
  file=$(readlink -f "$file")
  echo "$soname /usr${file#/usr} ${file#/usr}"
done >"$work/files"
dpkg -S $(cut -d' ' -f2- "$work/files") >"$work/owners" 2>/dev/null || true
while read -r soname usr_file root_file; do
  owner=$(awk -v a="$usr_file" -v b="$root_file" '($NF == a || $NF == b) && !found { sub(/[:,].*/, "", $1); print $1; found = 1 }' "$work/owners")
  if [ -z "$owner" ]; then
    fail "no package holds $soname"
  elif ! covered "$owner"; then
    fail "$soname comes from $owner, which Depends lacks"
  fi
done <"$work/files"

end_on_failures
echo "package: $(basename "$deb"), $(find "$root" -type f | wc -l) files, Depends: $(dpkg-deb -f "$deb" Depends)"
