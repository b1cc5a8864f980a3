#!/usr/bin/env bash
# Files that are awkward to hold, on the real program on a virtual display
# with a session bus, judged by what the Null output plays:
# - the tracks of a CUE sheet written to a saved playlist come back, after a
#   restart, as the same tracks, cut at the same samples as another decoder
#   cuts the image;
# - a FIFO named like a track, given by a drop and by a later start of the
#   program, is refused at once with a box, and the player takes the next file;
# - a file whose name is not valid UTF-8, given both ways, is listed and plays.
#   awkward_files_under_xvfb.sh <velmora> <compare_capture> <drop client>
set -euo pipefail
velmora=$(realpath "$1")
compare=$2
dropper=$3
source "$(dirname "$0")/../support/xvfb_session.sh"
source "$(dirname "$0")/../desktop/desktop_session.sh"
export VELMORA_NULL_SPEED=4

# ---- Fixtures ---------------------------------------------------------------------
album=$music/Album
mkdir -p "$album"
# Noise, so that a cut a sample off shows.
sox -n -r 44100 -c 2 -b 16 "$album/image.flac" synth 12 pinknoise vol 0.4
# Tracks at 0, 4 s + 10 frames and 8 s + 37 frames (a frame is 588 samples).
printf 'TITLE "Record"\r\nFILE "image.flac" WAVE\r\n' >"$album/album.cue"
n=0
for start in 00:00:00 00:04:10 00:08:37; do
  printf '  TRACK %02d AUDIO\r\n    TITLE "Part %s"\r\n    INDEX 01 %s\r\n' $((++n)) "$start" "$start"
done >>"$album/album.cue"
cut2=$(((4 * 75 + 10) * 588 * 8)) cut3=$(((8 * 75 + 37) * 588 * 8))
ffmpeg -loglevel error -i "$album/image.flac" -f f32le -c:a pcm_f32le -ac 2 "$work/image.f32"
head -c "$cut3" "$work/image.f32" | tail -c $((cut3 - cut2)) >"$work/track2.f32"
tail -c +$((cut3 + 1)) "$work/image.f32" >"$work/track3.f32"
# A name in Windows-1252, as old rips have them.
odd=$music/Caf$'\xE9'.wav
sox -n -r 44100 -c 2 -b 16 "$odd" synth 3 sine 300-900 whitenoise vol 0.3
ffmpeg -loglevel error -i "$odd" -f f32le -c:a pcm_f32le -ac 2 "$work/odd.f32"
mkfifo "$music/pipe.flac"
# Nothing ever opens its other end: a player that opens it waits for good.

capture() { echo "$work/$take$1.wav"; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# Waits up to 30 s until the capture has stopped growing and the bus says
# that nothing plays.
wait_played() {
  local last=-1 now
  for _ in $(seq 60); do
    now=$(size_of "$1")
    ((now > 94)) && [[ $now == "$last" && $(ctl status) == Stopped ]] && return 0
    last=$now
    sleep 0.5
  done
  return 1
}
press() {
  xdotool mousemove $((MX + 700)) $((MY + 300))
  sleep 0.1
  xdotool key "$1"
}
select_line() { xdotool mousemove $((MX + 250)) $((MY + $(line_y "$1"))) click 1; sleep 0.4; }
# Plays List 1 from a line to its end and compares the capture.
play_from() {
  local line=$1 what=$2
  shift 2
  starts=$((starts + 1))
  select_line "$line"
  press p
  wait_played "$(capture $starts)" || { problem "$what: did not play to the end"; return 0; }
  "$compare" "$(capture $starts)" "$@" || problem "$what: the capture is not what was listed"
}
# The program's box for a file it cannot take: up in a few seconds, then
# closed by Return as a user would.
refused() {
  local box
  box=$(wait_window Error) || { problem "$1: no box"; return 0; }
  sleep 0.5
  xdotool windowfocus "$box" 2>/dev/null || true
  xdotool key Return
  for _ in $(seq 50); do shown Error || return 0; sleep 0.1; done
  problem "$1: the box did not close"
}

# ---- First run: the sheet written to a playlist; the FIFO and the odd name ---------
take=first starts=0
VELMORA_NULL_CAPTURE=$work/first%n.wav "$velmora" 2> >(tee -a "$work/player.err" >&2) &
player=$!
pids+=($player)
pick_null_output
drop_on_main "$dropper" "$album/album.cue"
save_list1 Cue
expected=$(printf "$album/album.cue|%s\n" 1 2 3)
[[ $(block_of Cue) == "$expected" ]] || problem "Cue holds '$(block_of Cue)'"

drop_on_main "$dropper" "$music/pipe.flac"
refused "the dropped FIFO"
drop_on_main "$dropper" "$odd"
timeout 30 "$velmora" "$music/pipe.flac" || problem "the start with the FIFO failed"
refused "the FIFO handed over"
timeout 30 "$velmora" "$odd" || problem "the start with the odd name failed"
sleep 2
# List 1: the three tracks, then the odd name once by each way, and no FIFO.
play_from 4 "the odd name" "$work/odd.f32" "$work/odd.f32"
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
ended_well "the first run"

# ---- Second run: the saved CUE tracks played from their places ---------------------
take=again starts=0
export VELMORA_NULL_CAPTURE=$work/again%n.wav
forget_lists
start_again
xdotool mousemove $((MX + 250)) $((MY + $(line_y 1))) click --repeat 2 --delay 80 1
sleep 2
play_from 2 "the second saved CUE track on" "$work/track2.f32" "$work/track3.f32"
play_from 3 "the third saved CUE track" "$work/track3.f32"
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
ended_well "the second run"
! grep -E 'Sanitizer|runtime error' "$work/player.err" || problem "a sanitizer spoke"
((problems == 0)) || exit 1
echo ok
