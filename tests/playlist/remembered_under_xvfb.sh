#!/usr/bin/env bash
# What the player keeps from one run to the next, on the real program on a
# virtual display with a session bus, driven like a user would:
# - List 1 (files and a CUE track) and List 2 come back after the close
#   button, each on its page with its selection, on the view then shown, the
#   window where it was dragged; P then plays exactly List 1 and List 2;
# - a start without files while the player runs brings its minimised window
#   back, active;
# - the wheel over the list turns its pages, a title too long for its line
#   ends in "…", and the right-button menu is dark.
# Pictures of each are kept in the folder given.
#   remembered_under_xvfb.sh <velmora> <screenshot tool> <compare_capture> <picture folder>
set -euo pipefail
velmora=$(realpath "$1")
shot=$2
compare=$3
pictures=$4
source "$(dirname "$0")/../support/xvfb_session.sh"
source "$(dirname "$0")/../desktop/desktop_session.sh"
mkdir -p "$pictures"
rm -f "$pictures"/remembered-*.png
export VELMORA_NULL_SPEED=4
state=$HOME/.local/state/velmora/lists

# ---- Fixtures ---------------------------------------------------------------------
# Noise, so that a lost, doubled or moved block shows.
sox -D -n -r 44100 -c 2 -b 16 "$music/one.wav" synth 1.31 pinknoise vol 0.4
sox -D -n -r 44100 -c 2 -b 16 "$music/two.flac" synth 1.17 whitenoise vol 0.3
# A sheet of two tracks; the second starts at 1 s + 10 frames (588 samples each).
sox -D -n -r 44100 -c 2 -b 16 "$music/image.flac" synth 2.5 pinknoise vol 0.3
printf 'FILE "image.flac" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n' >"$music/sheet.cue"
printf '  TRACK 02 AUDIO\r\n    TITLE "Second part"\r\n    INDEX 01 00:01:10\r\n' >>"$music/sheet.cue"
decode() { ffmpeg -loglevel error -i "$1" -f f32le -c:a pcm_f32le -ac 2 "$2"; }
decode "$music/one.wav" "$work/one.f32"
decode "$music/two.flac" "$work/two.f32"
decode "$music/image.flac" "$work/image.f32"
tail -c +$(((75 + 10) * 588 * 8 + 1)) "$work/image.f32" >"$work/part2.f32"
# List 2: a title far too long for its line, then enough short files for a
# second page.
long="A title much too long for its line, which the list ends with an ellipsis instead of a letter cut in half"
sox -D -n -r 44100 -c 2 -b 16 "$music/$long.wav" synth 0.3 sine 500 vol 0.3
list2=("$music/$long.wav")
for i in $(seq -w 1 13); do
  sox -D -n -r 44100 -c 2 -b 16 "$music/short $i.wav" synth 0.2 sine $((300 + 10#$i * 40)) vol 0.3
  list2+=("$music/short $i.wav")
done
for path in "${list2[@]}"; do decode "$path" "$path.f32"; done

region_of() { ffmpeg -loglevel error -i "$1" -vf "crop=$4:$5:$2:$3" -f rawvideo -pix_fmt rgb24 - | md5sum; }
# The list canvas as shown now, as $pictures/remembered-$1.png.
list_picture() {
  xdotool mousemove $((MX + 700)) $((MY + 40))
  sleep 0.5
  "$shot" "$pictures/remembered-$1.png" $((MX + 100)) $((MY + 122)) 570 400
}
click_at() { xdotool mousemove $((MX + $1)) $((MY + $2)) click 1; sleep 0.5; }
# Turns the wheel over the list: 5 is a notch down, 4 up.
wheel() { xdotool mousemove $((MX + 300)) $((MY + 250)) click "$1"; sleep 0.5; }

# ---- First run: fill both lists --------------------------------------------------------
"$velmora" "$music/one.wav" "$music/sheet.cue" "$music/two.flac" 2> >(tee -a "$work/player.err" >&2) &
player=$!
pids+=($player)
pick_null_output
sleep 1
# The sheet's first track goes; the second stays between the files.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 2))) click 1
sleep 0.3
xdotool key Delete
sleep 0.3
click_at 46 323 # List 2
timeout 60 "$velmora" "${list2[@]}" || problem "the hand-over of List 2 failed"
sleep 2
# Written at once, so that a crash would lose nothing of it.
(($(text_of "$state" | grep -c '^  .*short') == 13)) || problem "the state file does not hold List 2 after the edit"
# The wheel: a notch down shows the second page, a notch up the first again
# (with the long title ending in "…"), and down again the second as before.
wheel 5
list_picture wheel-down
wheel 4
list_picture long-title
wheel 5
list_picture list2-before
[[ $(md5sum <"$pictures/remembered-long-title.png") != $(md5sum <"$pictures/remembered-wheel-down.png") ]] ||
  problem "the wheel did not turn the page"
[[ $(md5sum <"$pictures/remembered-list2-before.png") == $(md5sum <"$pictures/remembered-wheel-down.png") ]] ||
  problem "the wheel did not turn back to the same page"
# The right-button menu, held open: dark like the face.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 3))) mousedown 3
sleep 0.3
xdotool mouseup 3
sleep 0.7
"$shot" "$pictures/remembered-menu.png" $((MX + 252)) $((MY + $(line_y 3) + 2)) 120 70
xdotool key Escape
sleep 0.3
ffmpeg -loglevel error -i "$pictures/remembered-menu.png" -f rawvideo -pix_fmt gray - | od -An -v -tu1 -w1 |
  awk '{ sum += $1; n++ } END { exit !(n > 0 && sum / n < 70) }' || problem "the menu is not drawn dark"

click_at 46 283 # back to List 1, its first entry selected
click_at 250 "$(line_y 1)"
list_picture list1-before
# Dragged away from the centre, on the photo.
drag_by $((MX + 420)) $((MY + 60)) -90 -70
sleep 0.5
place "$main"
MX=$X MY=$Y

# ---- A start without files brings the minimised window back -------------------------
xdotool mousemove $((MX + 745)) $((MY + 12))
sleep 0.3
held_click 1
for _ in $(seq 50); do xprop -id "$main" WM_STATE | grep -q Iconic && break; sleep 0.1; done
xprop -id "$main" WM_STATE | grep -q Iconic || fail "not minimised: $(xprop -id "$main" WM_STATE)"
xdotool mousemove 5 5
code=0
timeout 30 "$velmora" >"$work/second.out" 2>&1 || code=$?
[[ $code == 0 ]] || problem "the start without files ended with $code: $(cat "$work/second.out")"
for _ in $(seq 50); do xprop -id "$main" WM_STATE | grep -q Normal && break; sleep 0.1; done
xprop -id "$main" WM_STATE | grep -q Normal || problem "still minimised: $(xprop -id "$main" WM_STATE)"
for _ in $(seq 30); do [[ $(xdotool getactivewindow 2>/dev/null) == "$main" ]] && break; sleep 0.1; done
[[ $(xdotool getactivewindow 2>/dev/null) == "$main" ]] || problem "the window brought back is not active"
xprop -id "$main" _NET_WM_STATE | grep -q HIDDEN && problem "the window brought back is hidden"
(($(xdotool search --onlyvisible --name '^Velmora$' | wc -l) == 1)) || problem "not one main window"
sleep 0.5
place "$main"
[[ $X == "$MX" && $Y == "$MY" ]] || problem "brought back at $X,$Y, not at $MX,$MY"
picture "$main" remembered-second-start
running() { kill -0 "$1" 2>/dev/null; }
running "$player" || fail "the player ended"

# ---- Closed and started again: the same lists, pages and view -----------------------------
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
ended_well "the close button"
[[ -s $state ]] || fail "no state file at $state"
export VELMORA_NULL_CAPTURE=$work/again%n.wav
dragged_x=$MX dragged_y=$MY
start_again
[[ $MX == "$dragged_x" && $MY == "$dragged_y" ]] || problem "the window came back at $MX,$MY, not at $dragged_x,$dragged_y"
list_picture list1-after
[[ $(md5sum <"$pictures/remembered-list1-after.png") == $(md5sum <"$pictures/remembered-list1-before.png") ]] ||
  problem "List 1 is not shown as it was when the program ended"
click_at 46 323
list_picture list2-after
[[ $(md5sum <"$pictures/remembered-list2-after.png") == $(md5sum <"$pictures/remembered-list2-before.png") ]] ||
  problem "List 2 is not on its page as it was when the program ended"
click_at 46 283
xdotool mousemove $((MX + 700)) $((MY + 300))
sleep 0.1
xdotool key p
played=$work/again1.wav
last=-1
for _ in $(seq 120); do
  now=$(stat -c %s "$played" 2>/dev/null || echo 0)
  ((now > 94)) && [[ $now == "$last" && $(ctl status) == Stopped ]] && break
  last=$now
  sleep 0.5
done
expected=("$work/one.f32" "$work/part2.f32" "$work/two.f32")
for path in "${list2[@]}"; do expected+=("$path.f32"); done
"$compare" "$played" "${expected[@]}" || problem "the capture is not List 1 and List 2 as they were"
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
ended_well "the close after the restart"
! grep -E 'Sanitizer|runtime error|Gtk-CRITICAL' "$work/player.err" || problem "the program complained"
((problems == 0)) || exit 1
echo "ok: pictures in $pictures"
