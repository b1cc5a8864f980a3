#!/usr/bin/env bash
# Files handed over from a disk that stalls every open for seconds, on the
# real program on a virtual display with a session bus:
# - the window answers the window manager's pings within 100 ms while they
#   are read;
# - a close meanwhile ends the program within a second, and the next start
#   (from a disk that answers) lists every one of them in order.
#   slow_disk_under_xvfb.sh <velmora> <stalling open shim> <ping tool>
set -euo pipefail
velmora=$(realpath "$1")
shim=$(realpath -e "$2")
ping_window=$3
source "$(dirname "$0")/../support/xvfb_session.sh"
source "$(dirname "$0")/../desktop/desktop_session.sh"
state=$HOME/.local/state/velmora/lists

mkdir -p "$music/stalling"
names=(c.wav a.wav b.wav)
for name in "${names[@]}"; do
  sox -D -n -r 44100 -c 2 -b 16 "$music/stalling/$name" synth 0.5 sine 440 vol 0.3
done
sox -D -n -r 44100 -c 2 -b 16 "$music/quick.wav" synth 0.5 sine 660 vol 0.3
started=$(date +%s%N)
LD_PRELOAD=$shim STALLING_OPEN_MS=300 cat "$music/stalling/a.wav" >/dev/null
(($(date +%s%N) - started >= 300000000)) || fail "the shim does not stall an open"

# The sanitizers' runtime need not come first: the shim only passes opens on.
ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 LD_PRELOAD=$shim STALLING_OPEN_MS=1500 \
  "$velmora" "$music/quick.wav" 2> >(tee -a "$work/player.err" >&2) &
player=$!
pids+=($player)
pick_null_output
# Handed over in this order by a second start, as a file manager does.
timeout 60 "$velmora" "${names[@]/#/$music/stalling/}" || problem "the hand-over failed"
"$ping_window" "$main" 2 >"$work/ping.txt" || problem "the window answered no ping while the files were read"
longest=$(cat "$work/ping.txt")
echo "longest ping round trip while reading: ${longest} ms"
((longest <= 100)) || problem "the window left a ping unanswered for ${longest} ms while the files were read"

started=$(date +%s%N)
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
timeout 10 tail --pid="$player" -f /dev/null || true
took=$((($(date +%s%N) - started) / 1000000))
echo "the close took ${took} ms"
((took <= 1000)) || problem "the close waited ${took} ms for the stalled reads"
wait "$player" || problem "the program ended with $?"

want=$(printf '  %s\n' "$music/quick.wav" "${names[@]/#/$music/stalling/}")
[[ $(text_of "$state" | sed -n '/^!List 1$/,/^!List 2$/p' | grep '^  ') == "$want" ]] ||
  problem "the state file does not hold every file in order: $(text_of "$state")"

start_again
sleep 2
save_list1 Back
[[ $(block_of Back) == "$(printf '%s\n' "$music/quick.wav" "${names[@]/#/$music/stalling/}")" ]] ||
  problem "List 1 at the next start holds $(block_of Back)"
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
ended_well "the close after the restart"
! grep -E 'Sanitizer|runtime error|Gtk-CRITICAL' "$work/player.err" || problem "the program complained"
((problems == 0)) || exit 1
echo ok
