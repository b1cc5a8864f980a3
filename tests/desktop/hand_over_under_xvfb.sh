#!/usr/bin/env bash
# Files handed to the player by later starts of the program, on a virtual
# display with a session bus of its own: two cold starts at once make one
# player that takes both files, fifty quick hand-overs and a few later starts
# in a row are all listed in call order, a hand-over during Next's fade
# arrives, and a burst of hand-overs that a full list cannot take gives one box.
#   hand_over_under_xvfb.sh <velmora>
set -euo pipefail
velmora=$(realpath "$1")
source "$(dirname "$0")/../support/xvfb_session.sh"
source "$(dirname "$0")/desktop_session.sh"

# ---- Fixtures ---------------------------------------------------------------------
for name in a b $(seq -f 'f%02g' 50) $(seq -f 'g%g' 5); do
  sox -D -n -r 44100 -c 2 -b 16 "$music/$name.wav" synth 0.2 sine 440 vol 0
done
# Long enough that the decoder is still inside the first track at Next.
for name in one two; do
  sox -D -n -r 44100 -c 2 -b 16 "$music/$name.flac" synth 300 sine 220 vol 0
done
mkdir -p "$music/full"
for i in $(seq 96); do cp "$music/a.wav" "$music/full/$i.wav"; done
sox -D -n -r 44100 -c 2 -b 16 "$music/new.flac" synth 1 sine 220 vol 0
sox -D -n -r 44100 -c 2 -b 16 "$music/uri.flac" synth 1 sine 220 vol 0

running() { kill -0 "$1" 2>/dev/null; }

# ---- Two cold starts at once -------------------------------------------------------
"$velmora" "$music/a.wav" &
first=$!
"$velmora" "$music/b.wav" &
second=$!
pids+=($first $second)
pick_null_output
# The copy that lost hands its file over and ends at once, with success.
for _ in $(seq 100); do running "$first" && running "$second" || break; sleep 0.1; done
if running "$first" && running "$second"; then
  fail "two players run"
elif running "$first"; then
  player=$first loser=$second
elif running "$second"; then
  player=$second loser=$first
else
  fail "no player runs"
fi
code=0
wait "$loser" || code=$?
[[ $code == 0 ]] || problem "the copy that handed over ended with $code"
(($(xdotool search --onlyvisible --name '^Velmora$' | wc -l) == 1)) || problem "not one main window"

# ---- Hand-overs in a row ------------------------------------------------------------------
# Fifty through the hand-over call that later starts make, each answered before
# the next: quicker than whole starts, so that they come while files are added.
for name in $(seq -f 'f%02g' 50); do
  timeout 10 gdbus call --session --dest org.mpris.MediaPlayer2.velmora --object-path /org/velmora/Velmora \
    --method org.velmora.Velmora1.AddPaths "[b'$music/$name.wav']" >/dev/null || problem "$name.wav was refused"
done
for name in $(seq -f 'g%g' 5); do
  code=0
  timeout 60 "$velmora" "$music/$name.wav" || code=$?
  [[ $code == 0 ]] || problem "the start with $name.wav ended with $code"
done
sleep 2
save_list1 InARow
listed=$(block_of InARow)
# Which cold start won is left to chance; its own file comes first.
expected_tail=$(printf "$music/%s.wav\n" $(seq -f 'f%02g' 50) $(seq -f 'g%g' 5))
[[ $listed == "$music/a.wav"$'\n'"$music/b.wav"$'\n'"$expected_tail" ||
   $listed == "$music/b.wav"$'\n'"$music/a.wav"$'\n'"$expected_tail" ]] ||
  problem "List 1 holds $(wc -l <<<"$listed") files: $(tr '\n' ' ' <<<"$listed")"

# ---- A hand-over and an OpenUri during Next's fade ---------------------------------------
xdotool key shift+c
sleep 0.5
timeout 60 "$velmora" "$music/one.flac" "$music/two.flac" || problem "the hand-over of one and two failed"
ctl play
wait_ctl one metadata xesam:title || problem "one did not play"
xdotool key n
call_open "file://$music/uri.flac" || problem "OpenUri during the fade was refused"
timeout 60 "$velmora" "$music/new.flac" || problem "the hand-over during the fade failed"
wait_ctl two metadata xesam:title || problem "Next did not move on to two"
sleep 2
save_list1 Fade
expected=$(printf "$music/%s\n" one.flac two.flac uri.flac new.flac)
[[ $(block_of Fade) == "$expected" ]] || problem "after the fade List 1 holds $(tr '\n' ' ' <<<"$(block_of Fade)")"

# ---- A burst of hand-overs to a full list: one box says it --------------------------------
ctl stop
wait_ctl Stopped status || problem "stop before the burst"
xdotool key shift+c
sleep 1
timeout 60 "$velmora" "$music/full" || problem "the hand-over of a full list's worth failed"
burst=()
for _ in $(seq 30); do
  timeout 60 "$velmora" "$music/a.wav" &
  burst+=($!)
done
for pid in "${burst[@]}"; do wait "$pid" || problem "a start of the burst ended with $?"; done
# A box other than the main window, which has the same title.
box_up() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | grep -vx "$main" | head -1 || true; }
for _ in $(seq 100); do [[ -n $(box_up) ]] && break; sleep 0.2; done
box=$(box_up)
if [[ -z $box ]]; then
  problem "a burst of 30 hand-overs to a full list gave no box"
else
  sleep 0.3
  xdotool windowfocus "$box" 2>/dev/null || true
  xdotool key Return
  # Closed as a user would; the next box of a caller would come at once.
  for _ in $(seq 20); do [[ $(box_up) == "$box" ]] || break; sleep 0.1; done
  sleep 3
  [[ -z $(box_up) ]] || problem "a burst of 30 hand-overs to a full list gave more than one box"
fi
save_list1 Full
(($(block_of Full | grep -c "^$music/full/") == 96)) || problem "the full list holds $(block_of Full | tr '\n' ' ')"

running "$player" || fail "the player ended"
((problems == 0)) || exit 1
echo "ok"
