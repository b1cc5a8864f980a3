#!/usr/bin/env bash
# The program playing music on a virtual display through the Null output,
# driven like a user would: a saved playlist of a WAV, a FLAC and an ALAC file
# opened by double click and played with P must come out sample for sample as
# another decoder reads them, back to back; a longer track shows its title and
# a moving progress bar, stops at a click on "Stop", and the close button ends
# the program while it plays. Next, by key and by its caption, plays the next
# track whole from its first sample although the decoder has already read the
# whole order, the device running on, and the display is left blank when that
# order ends; the window answers the window manager's pings throughout Next's
# fade. A double click plays a row, and Delete while playing removes a later
# entry without a gap. A close asked for through the window manager during a
# start and during Next's fade ends the program well.
#   playback_under_xvfb.sh <velmora> <screenshot tool> <compare_capture> <picture folder> <ping tool>
set -euo pipefail
velmora=$1
shot=$2
compare=$3
pictures=$4
ping_window=$5
source "$(dirname "$0")/../support/xvfb_session.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$pictures" "$XDG_CONFIG_HOME/velmora"
chmod 700 "$XDG_RUNTIME_DIR"
rm -f "$pictures"/*.png "$pictures"/*.wav
export VELMORA_NULL_CAPTURE=$work/capture%n.wav VELMORA_NULL_SPEED=4
# The captures of each run of the program are numbered from 1 again, so each
# run names them after itself.
take=capture
capture() { echo "$work/$take$1.wav"; }

# Failures are gathered so that one run tells about every scenario.
problems=0
problem() {
  echo "FAIL: $*" >&2
  problems=$((problems + 1))
}

click_at() { xdotool mousemove $((MX + $1)) $((MY + $2)) click 1; sleep 0.4; }
# Keys go to the window under the pointer (there is no window manager).
press() {
  xdotool mousemove $((MX + 700)) $((MY + 300))
  sleep 0.1
  xdotool key "$1"
}
line_y() { echo $((122 + ($1 - 1) * 32 + 16)); }
# A fingerprint of the pixels of a region of a picture: x y w h.
region_of() { ffmpeg -loglevel error -i "$1" -vf "crop=$4:$5:$2:$3" -f rawvideo -pix_fmt rgb24 - | md5sum; }
# Whether the Play caption's text is green now (it is while something plays).
play_lit() {
  "$shot" "$work/caption.png" $((MX + 12)) $((MY + 208)) 62 30
  ffmpeg -loglevel error -i "$work/caption.png" -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 |
    awk '$2 > $1 + 80 && $2 > $3 + 80 { n++ } END { exit !(n > 10) }'
}
title() { region_of "$pictures/$1.png" 150 80 470 28; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# Waits up to $2 seconds for a capture to hold a quarter of a second of samples.
wait_sound() {
  for _ in $(seq $(($2 * 10))); do
    (($(size_of "$1") > 94 + 8 * 44100 / 4)) && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to $2 seconds until the Play caption is no longer green and the
# capture has stopped growing.
wait_idle() {
  local last=-1 now
  for _ in $(seq $(($2 * 2))); do
    now=$(size_of "$1")
    [[ $now == "$last" ]] && ! play_lit && return 0
    last=$now
    sleep 0.5
  done
  return 1
}
# The samples of a file as another decoder gives them: 32-bit float stereo.
decode() { ffmpeg -loglevel error -i "$1" -f f32le -c:a pcm_f32le -ac 2 "$2"; }
# A later start, with empty lists, whose captures are named $1<n>.wav.
start_player() {
  take=$1
  export VELMORA_NULL_CAPTURE=$work/$take%n.wav
  forget_lists
  start_again
}
# Opens the saved playlist on a line of the Lists view into the empty List 1.
open_saved() {
  xdotool mousemove $((MX + 250)) $((MY + $(line_y "$1"))) click --repeat 2 --delay 80 1
  sleep 2
}

# ---- Fixtures ---------------------------------------------------------------------
music=$work/music
mkdir -p "$music"
# Three different sounds of uneven lengths, so that a lost, doubled or
# reordered block shows.
sox -n -r 44100 -c 2 -b 16 "$music/one.wav" synth 2.31 pinknoise vol 0.5
sox -n -r 44100 -c 2 -b 16 "$work/two.wav" synth 2.17 sine 200-1800 sine 300 vol 0.4
flac -s -o "$music/two.flac" "$work/two.wav"
sox -n -r 44100 -c 2 -b 16 "$work/three.wav" synth 2.73 whitenoise vol 0.3
ffmpeg -loglevel error -i "$work/three.wav" -c:a alac "$music/three.m4a"
sox -n -r 44100 -c 2 -b 16 "$music/long.wav" synth 40 sine 330 vol 0.4
# An order far shorter than a decoding round (about 231 s), so that the
# decoder has read all of it before anyone presses Next.
sox -n -r 44100 -c 2 -b 16 "$music/first.wav" synth 30 pinknoise vol 0.3
sox -n -r 44100 -c 2 -b 16 "$work/second.wav" synth 8 sine 150-2500 vol 0.4
flac -s -o "$music/second.flac" "$work/second.wav"
# Starts that take a while: a whole round to decode before the device starts.
sox -n -r 44100 -c 2 -b 16 "$music/whole.flac" synth 300 sine 220 vol 0.3
for name in one.wav two.flac three.m4a second.flac; do decode "$music/$name" "$work/$name.f32"; done
saved=$XDG_CONFIG_HOME/velmora
# Sorted as the Lists view shows them: Long, Three, Uneven, Whole.
printf '!Three\r\n  %s\r\n  %s\r\n  %s\r\n!Long\r\n  %s\r\n!Uneven\r\n  %s\r\n  %s\r\n!Whole\r\n  %s\r\n  %s\r\n' \
  "$music/one.wav" "$music/two.flac" "$music/three.m4a" "$music/long.wav" \
  "$music/first.wav" "$music/second.flac" "$music/first.wav" "$music/whole.flac" |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$saved/lpi.lo"
printf 'Three\r\nLong\r\nUneven\r\nWhole\r\n' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$saved/lpi.la"

# ---- First start: pick the Null output --------------------------------------------
"$velmora" 2> >(tee -a "$work/player.err" >&2) &
player=$!
pids+=($player)
pick_null_output

# ---- 1. A saved playlist of three formats, played to its end ----------------------
# The names show sorted: Long, Three. Three opens into the empty List 1.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 2))) click --repeat 2 --delay 80 1
sleep 2
picture "$main" three-in-list1
press p
wait_sound "$(capture 1)" 20 || fail "P played nothing"
wait_idle "$(capture 1)" 30 || problem "the playlist did not come to an end"
"$compare" "$(capture 1)" "$work/one.wav.f32" "$work/two.flac.f32" "$work/three.m4a.f32" ||
  { problem "the capture of the playlist is not its three tracks (kept beside the pictures)"; cp "$(capture 1)" "$pictures/"; }

# ---- 2. A longer track: its title and a moving progress bar -----------------------
# Long opens into List 2, List 1 being taken.
click_at 46 367
xdotool mousemove $((MX + 250)) $((MY + $(line_y 1))) click --repeat 2 --delay 80 1
sleep 2
picture "$main" idle
press p
wait_sound "$(capture 2)" 20 || fail "P played nothing the second time"
sleep 1
picture "$main" playing
sleep 1
picture "$main" playing-later
[[ $(title playing) != "$(title idle)" ]] || problem "the title canvas shows nothing while playing"
[[ $(title playing-later) != "$(title playing)" ]] || problem "the progress bar did not move"
play_lit || problem "the Play caption does not show the playback"

# ---- 3. A click on Stop ends it; the close button ends the program ----------------
click_at 43 181
stopped=yes
wait_idle "$(capture 2)" 6 || {
  stopped=no
  problem "a click on Stop did not stop the playback"
  press s
  wait_idle "$(capture 2)" 6 || fail "S did not stop the playback either"
}
if [[ $stopped == yes ]]; then
  (($(size_of "$(capture 2)") < 94 + 8 * 44100 * 40)) || problem "the track played to its end despite Stop"
fi
picture "$main" stopped
[[ $(title stopped) == "$(title idle)" ]] || problem "the title canvas was not blanked by Stop"

press p
wait_sound "$(capture 3)" 20 || fail "P played nothing the third time"
click_at 795 12
timeout 30 tail --pid="$player" -f /dev/null || fail "the program did not end at the close button"
code=0
wait "$player" || code=$?
[[ $code == 0 ]] || problem "the program ended with $code"
(($(size_of "$(capture 3)") < 94 + 8 * 44100 * 40)) || problem "the close waited for the track to end"

# ---- 4. Next after the decoder has read the whole order --------------------------
# Uneven is 30 s and 8 s. N during the first track plays the second whole
# after the fade, in the same start of the device; the window answers the
# window manager's pings every 10 ms meanwhile.
start_player next
open_saved 3
press p
wait_sound "$(capture 1)" 20 || fail "P played nothing in Uneven"
sleep 0.5
"$ping_window" "$main" 2 >"$work/ping.txt" &
pinger=$!
sleep 0.2
press n
wait "$pinger" || problem "the window answered no ping during Next's fade"
longest=$(cat "$work/ping.txt")
echo "longest ping round trip during Next: ${longest} ms"
((longest <= 100)) || problem "the window left a ping unanswered for ${longest} ms during Next's fade"
wait_idle "$(capture 1)" 40 || problem "the track after N did not come to an end"
[[ -e $(capture 2) ]] && problem "Next started the device again"
"$compare" --ends "$(capture 1)" "$work/second.flac.f32" || problem "the capture does not end with the second track whole"
# The order played out: the display is left as a Stop leaves it.
picture "$main" next-played-out
[[ $(title next-played-out) == "$(title idle)" ]] || problem "the title stayed after the order played out"
# The first track selected again, a click on the Next caption does the same.
click_at 250 "$(line_y 1)"
press p
wait_sound "$(capture 2)" 20 || fail "P played nothing in Uneven the second time"
click_at 43 139
wait_idle "$(capture 2)" 40 || problem "the track after the Next caption did not come to an end"
"$compare" --ends "$(capture 2)" "$work/second.flac.f32" || problem "the capture after the Next caption does not end with the second track"

# ---- 5. A double click plays a row; Delete while playing -------------------------
# From idle, a double click on the second row of Uneven plays it alone.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 2))) click --repeat 2 --delay 80 1
wait_sound "$(capture 3)" 20 || fail "a double click on a row played nothing"
wait_idle "$(capture 3)" 30 || problem "the row played by a double click did not come to an end"
"$compare" "$(capture 3)" "$work/second.flac.f32" || problem "a double click did not play its row"
click_at 795 12
ended_well "the close button after Next"
# Three plays one.wav while the second row is selected and deleted: the order
# goes on from one.wav straight into three.m4a.
# At real time, so that the edit comes well before the first track ends.
VELMORA_NULL_SPEED=1 start_player delete
open_saved 2
click_at 250 "$(line_y 1)"
press p
wait_sound "$(capture 1)" 20 || fail "P played nothing in Three"
click_at 250 "$(line_y 2)"
press Delete
wait_idle "$(capture 1)" 30 || problem "Three did not come to an end after Delete"
"$compare" "$(capture 1)" "$work/one.wav.f32" "$work/three.m4a.f32" ||
  problem "Delete while playing did not join the first and the third track without a gap"
click_at 795 12
ended_well "the close button after Delete"

# ---- 6. A close asked for while a command runs -----------------------------------
# Alt+F4 goes through the window manager, which asks the window to close: a
# request that no command may lose. During a start and during the fade of a
# Next, in Whole.
start_player start
open_saved 4
press p
sleep 0.2
xdotool key alt+F4
ended_well "a close during a start"
start_player fade
open_saved 4
press p
wait_sound "$(capture 1)" 20 || fail "P played nothing before the fade"
press n
sleep 0.3
xdotool key alt+F4
ended_well "a close during Next's fade"
! grep -E 'Sanitizer|runtime error' "$work/player.err" || problem "a sanitizer spoke"

((problems == 0)) || exit 1
echo "ok: pictures in $pictures"
