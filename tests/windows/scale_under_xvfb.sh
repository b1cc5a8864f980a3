#!/usr/bin/env bash
# The main window at scale 1 and at scale 2 (GDK_SCALE=2) on one virtual
# display. At scale 2 the window has the same layout at twice the pixels, and
# its captions are drawn at those pixels: a caption's edges go from ground to
# ink over no more pixels than at scale 1, where an enlarged picture of the
# window would take twice as many. A cover on the label shows its own pixels,
# one for one. Clicks and drags land where they do at scale 1. The two
# pictures are kept in the folder given.
#   scale_under_xvfb.sh <velmora> <screenshot tool> <edge_width tool> <scale_tests> <picture folder>
set -euo pipefail
velmora=$1
shot=$2
edge_width=$3
scale_tests=$4
pictures=$5
# Room for the window at twice its size.
xvfb_screen=1920x1200x24
source "$(dirname "$0")/../support/xvfb_session.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$pictures"
chmod 700 "$XDG_RUNTIME_DIR"
rm -f "$pictures"/scale-*.png

ends_with_zero() {
  local code=0
  timeout 30 tail --pid="$1" -f /dev/null || fail "$2 did not end"
  wait "$1" || code=$?
  [[ $code == 0 ]] || fail "$2 ended with $code"
}

# The captions measured, in window pixels: "Play" (a text control) and "Open"
# (a caption written on a canvas).
captions=("Play 12 208 62 30" "Open 8 410 76 26")
# Sets WIDTHS to the edge width of each caption in the picture, whose window
# pixels are $2 device pixels wide.
measure() {
  local caption name x y w h width
  WIDTHS=()
  for caption in "${captions[@]}"; do
    read -r name x y w h <<<"$caption"
    width=$("$edge_width" "$1" $((x * $2)) $((y * $2)) $((w * $2)) $((h * $2))) ||
      fail "no edges of \"$name\" in $1"
    WIDTHS+=("$width")
  done
}

# The interface model's own check of the pointer and the window's place.
GDK_SCALE=2 "$scale_tests" --gtest_filter='GtkAtScaleTwo.*' --gtest_brief=1 >"$work/model.log" 2>&1 ||
  fail "the model at scale 2: $(cat "$work/model.log")"
grep -q '1 test.*PASSED\|PASSED.*1 test' "$work/model.log" || fail "the model's check did not run: $(cat "$work/model.log")"

# ---- Scale 1: the first start picks the Null output ----------------------------------
"$velmora" &
first=$!
pids+=($first)
pick_null_output
place "$main"
[[ $WIDTH == 820 && $HEIGHT == 560 ]] || fail "window of $WIDTH x $HEIGHT at scale 1"
picture "$main" scale-1
measure "$pictures/scale-1.png" 1
sharp=("${WIDTHS[@]}")
xdotool mousemove $((X + 795)) $((Y + 12))
sleep 0.4
held_click 1
ends_with_zero "$first" "the start at scale 1"

# ---- Scale 2: the remembered device, the window at twice the pixels ------------------
# An album whose cover is a checkerboard of single pixels, as large as the
# label is at scale 2: shown there pixel for pixel, it keeps its contrast; a
# label drawn at scale 1 and enlarged would show it as flat grey.
album=$work/music/Album
mkdir -p "$album"
ffmpeg -loglevel error -f lavfi -i color=black:s=516x444 -vf "geq=lum='255*mod(X+Y,2)':cb=128:cr=128,format=gray" \
  -frames:v 1 "$album/cover.png"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 1 sine 440 vol 0.2
flac -s -o "$album/tone.flac" "$work/tone.wav"
GDK_SCALE=2 "$velmora" "$album" &
second=$!
pids+=($second)
main=$(wait_window Velmora) || fail "no main window at scale 2"
sleep 1.5 # fade-in and the settling pause
place "$main"
[[ $WIDTH == 1640 && $HEIGHT == 1120 ]] || fail "window of $WIDTH x $HEIGHT at scale 2"
picture "$main" scale-2
measure "$pictures/scale-2.png" 2
for i in "${!captions[@]}"; do
  name=${captions[i]%% *}
  echo "edge width of \"$name\": ${sharp[i]} px at scale 1, ${WIDTHS[i]} px at scale 2"
  awk -v one="${sharp[i]}" -v two="${WIDTHS[i]}" 'BEGIN { exit !(two <= one * 1.3) }' ||
    fail "\"$name\" at scale 2 is blurred: its edges take ${WIDTHS[i]} px, ${sharp[i]} px at scale 1"
done

# The label's centre, (370, 316) of the window: eight device pixels in a row.
"$shot" "$work/label.png" $((X + 740)) $((Y + 632)) 8 1
read -r -a label < <(ffmpeg -loglevel error -i "$work/label.png" -f rawvideo -pix_fmt gray - | od -An -tu1 -w8)
((${#label[@]} == 8)) || fail "no pixels read from the label"
for i in 1 2 3 4 5 6 7; do
  step=$((label[i] - label[i - 1]))
  ((step * step > 100 * 100)) || fail "the cover on the label is not drawn pixel for pixel: ${label[*]}"
done

# A drag moves the window by as many device pixels as the pointer moved.
x0=$X y0=$Y
drag_by $((x0 + 840)) $((y0 + 640)) 120 60
sleep 0.5
place "$main"
[[ $X == $((x0 + 120)) && $Y == $((y0 + 60)) ]] || fail "dragged to $X,$Y from $x0,$y0"

# A click on a caption hits it: the "List 2" tab lights.
tabs() { "$shot" "$work/$1.png" $((X + 16)) $((Y + 540)) 152 220; }
xdotool mousemove $((X + 600)) $((Y + 400))
sleep 0.3
tabs tabs-before
xdotool mousemove $((X + 92)) $((Y + 646))
held_click 1
xdotool mousemove $((X + 600)) $((Y + 400))
sleep 0.5
tabs tabs-list2
cmp -s "$work/tabs-before.png" "$work/tabs-list2.png" && fail "a click on the List 2 tab did nothing at scale 2"

# The close button, hit at twice its window pixels, ends the program.
xdotool mousemove $((X + 1590)) $((Y + 24))
sleep 0.4
held_click 1
ends_with_zero "$second" "the start at scale 2"
echo "ok: pictures in $pictures"
