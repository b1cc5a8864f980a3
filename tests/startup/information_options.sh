#!/usr/bin/env bash
# information_options.sh VELMORA VERSION
#
# --help and --version answer without a display, a session bus or a home to
# write to, and leave no trace; an unknown option is refused with a hint.
set -uo pipefail
velmora=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program bare: no display and no bus, every per-user folder in the
# scratch home. Leaves the exit code in $code and the streams in files.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/run" \
    "$velmora" "$@" >"$work/out" 2>"$work/err"
  code=$?
}

run --version
[ "$code" = 0 ] || fail "--version exits $code: $(cat "$work/err")"
[ "$(cat "$work/out")" = "velmora $version" ] || fail "--version prints '$(cat "$work/out")', not 'velmora $version'"

run --help
[ "$code" = 0 ] || fail "--help exits $code: $(cat "$work/err")"
grep -q '^Usage: velmora ' "$work/out" || fail "--help prints no usage line"
for key in P Space N B Left Right S Up Down Delete Shift+Up Shift+Down Shift+C Return "double click" --help --version; do
  grep -qE "^  (.*[ ,])?${key//+/\\+}([ ,]|$)" "$work/out" || fail "--help does not list $key"
done
[ -s "$work/err" ] && fail "--help writes to standard error: $(cat "$work/err")"

run --no-such-option
[ "$code" = 2 ] || fail "an unknown option exits $code, not 2"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q -- "--help" "$work/err" ||
  fail "an unknown option gives no one-line hint: $(cat "$work/err")"
[ -s "$work/out" ] && fail "an unknown option writes to standard output"

# Nothing was started: no library written out, no settings, no fonts.
written=$(find "$work/home" -mindepth 1)
[ -z "$written" ] || fail "the answers left files behind: $written"

# After "--" an option's name is a file: the player starts, here to find no display.
run -- --version
[ "$code" = 1 ] && grep -q "display" "$work/err" || fail "'-- --version' was not taken as a file (exit $code)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "options: --version, --help and an unknown option answered without a display"
