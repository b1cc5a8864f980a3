#!/usr/bin/env bash
# The program on a virtual display with a session bus of its own, driven by
# the desktop's tools: playerctl reads its state and the heard track (with the
# file's tags, or a CUE sheet's) and sends the transport commands, later
# starts hand their files to the running copy, seeks and Previous move in the
# heard track,
# OpenUri refuses what names no local file, Quit closes, and the player
# outlives its bus.
#   mpris_under_xvfb.sh <velmora>
set -euo pipefail
velmora=$(realpath "$1")
source "$(dirname "$0")/../support/xvfb_session.sh"
source "$(dirname "$0")/desktop_session.sh"
export VELMORA_NULL_SPEED=4

# ---- Fixtures ---------------------------------------------------------------------
# Two rounds of decoding ahead must end inside the second track, so that Next
# moves on instead of finding the play order decoded to its end: five silent
# minutes each, which FLAC keeps small.
for name in one two three four; do
  sox -D -n -r 44100 -c 2 -b 16 "$music/$name.flac" synth 300 sine 220 vol 0
done
metaflac --set-tag="TITLE=First Light" --set-tag="ARTIST=The Band" --set-tag=ALBUM=Record \
  --set-tag=ALBUMARTIST=Various --set-tag=TRACKNUMBER=3 --set-tag=DISCNUMBER=2 "$music/one.flac"
cat >"$music/sheet.cue" <<'CUE'
PERFORMER "Album Band"
TITLE "Sheet Album"
FILE "four.flac" WAVE
  TRACK 01 AUDIO
    TITLE "Opening"
    PERFORMER "Sheet Band"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Closing"
    INDEX 01 02:00:00
CUE

# ---- First start with two files: pick the Null output ----------------------------------
"$velmora" "$music/one.flac" "$music/two.flac" &
player=$!
pids+=($player)
playerctl -p velmora --follow status >"$work/followed" 2>/dev/null &
pids+=($!)
pick_null_output

# ---- Status, title and the transport commands --------------------------------------
wait_ctl Stopped status || problem "status before playing"
read_property() {
  timeout 10 gdbus call --session --dest org.mpris.MediaPlayer2.velmora --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1" 2>&1
}
[[ $(read_property Metadata) == *"'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>"* ]] ||
  problem "metadata while idle: $(read_property Metadata)"
ctl play
wait_ctl Playing status || problem "play did not start the list given on the command line"
wait_ctl "First Light" metadata xesam:title || problem "title of the first track"
# The tags, and the length of the stream.
for tag in "xesam:artist=The Band" xesam:album=Record xesam:albumArtist=Various xesam:trackNumber=3 \
  xesam:discNumber=2 "xesam:url=file://$music/one.flac"; do
  [[ $(ctl metadata "${tag%%=*}") == "${tag#*=}" ]] || problem "${tag%%=*} is '$(ctl metadata "${tag%%=*}")'"
done
length=$(ctl metadata mpris:length)
((length > 299900000 && length < 300100000)) || problem "length of 5 minutes given as $length"
ctl play-pause
wait_ctl Paused status || problem "play-pause did not pause"
ctl play-pause
wait_ctl Playing status || problem "play-pause did not resume"
ctl next
wait_ctl two metadata xesam:title || problem "next did not move on to the second track"
wait_ctl Playing status || problem "not playing after next"
# A file without tags: its name, its folder, no performer.
[[ $(ctl metadata xesam:album) == music && -z $(ctl metadata xesam:artist) ]] ||
  problem "an untagged file has album '$(ctl metadata xesam:album)', artist '$(ctl metadata xesam:artist)'"
# Seeking: SetPosition for the heard track, a relative Seek back, each
# announced as Seeked; then Previous, well into the track, starts it again.
[[ $(read_property CanSeek) == "(<true>,)" && $(read_property CanGoPrevious) == "(<true>,)" ]] ||
  problem "CanSeek $(read_property CanSeek), CanGoPrevious $(read_property CanGoPrevious)"
timeout 60 gdbus monitor --session --dest org.mpris.MediaPlayer2.velmora >"$work/signals" 2>/dev/null &
pids+=($!)
sleep 0.5
position() { read_property Position | sed 's/.*int64 \([0-9]*\).*/\1/'; }
# A seek costs a start: wait for its Seeked before reading the position.
wait_seeked() {
  for _ in $(seq 100); do
    (($(grep -c 'Player.Seeked' "$work/signals") >= $1)) && return 0
    sleep 0.2
  done
  problem "Seeked not announced a ${1}th time"
}
ctl position 120
wait_seeked 1
at=$(position)
((at >= 120000000 && at < 135000000)) || problem "position $at after SetPosition to 120 s"
ctl position 10-
wait_seeked 2
at=$(position)
((at >= 110000000 && at < 130000000)) || problem "position $at after a seek 10 s back"
[[ $(ctl metadata xesam:title) == two ]] || problem "a seek left the track: $(ctl metadata xesam:title)"
ctl previous
wait_seeked 3
at=$(position)
[[ $(ctl metadata xesam:title) == two ]] && ((at < 15000000)) ||
  problem "previous after 110 s: '$(ctl metadata xesam:title)' at $at"
ctl stop
wait_ctl Stopped status || problem "stop did not stop"

# ---- Later starts hand their files over --------------------------------------------------
# A relative name from the starting folder; then 10,000 names (those of no
# audio file are passed over as a drop passes them) and a file: URI.
start=$(date +%s)
code=0
(cd "$music" && timeout 60 "$velmora" three.flac) || code=$?
[[ $code == 0 ]] || problem "the second start ended with $code"
names=()
for i in $(seq 10000); do names+=("$work/not-music-$i.txt"); done
code=0
timeout 60 "$velmora" "${names[@]}" "file://$music/four.flac" || code=$?
[[ $code == 0 ]] || problem "the start with 10,000 names ended with $code"
(($(xdotool search --onlyvisible --name '^Velmora$' | wc -l) == 1)) || problem "a later start showed a window"
kill -0 "$player" 2>/dev/null || fail "the running copy ended"
sleep 2
# Written as a saved playlist through the list's menu, List 1 must hold all four.
save_list1 Handed
expected=$(printf '%s\n' "$music/one.flac" "$music/two.flac" "$music/three.flac" "$music/four.flac")
[[ $(block_of Handed) == "$expected" ]] || problem "List 1 holds '$(block_of Handed)'"

# ---- OpenUri refuses what names no local file -----------------------------------------------
for uri in "http://example.invalid/a.flac" "file:///no/such/file.flac" "file://%zz" "not a uri" "file://elsewhere/a.flac"; do
  call_open "$uri" && problem "OpenUri '$uri' was taken"
done
wait_ctl Stopped status || problem "the player does not answer after bad URIs"
kill -0 "$player" 2>/dev/null || fail "the player ended after bad URIs"

# ---- A CUE track is named by its sheet -------------------------------------------------------
timeout 60 "$velmora" "$music/sheet.cue" || problem "the start with a CUE sheet failed"
sleep 2
# Selected by a press held as a hand holds it.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 5))) mousedown 1
sleep 0.2
xdotool mouseup 1
sleep 0.5
ctl play
wait_ctl Opening metadata xesam:title || problem "the sheet's first track is not playing"
for tag in "xesam:artist=Sheet Band" "xesam:album=Sheet Album" "xesam:albumArtist=Album Band" xesam:trackNumber=1; do
  [[ $(ctl metadata "${tag%%=*}") == "${tag#*=}" ]] || problem "${tag%%=*} of the CUE track is '$(ctl metadata "${tag%%=*}")'"
done
ctl stop
wait_ctl Stopped status || problem "stop did not stop the CUE track"

# The status changes were announced, in order.
grep -q . "$work/followed" || problem "no status change was announced"
# (the follower may attach after the first play has begun).
[[ $(uniq "$work/followed" | tr '\n' ' ') =~ ^(Stopped\ (Playing\ )?)?Paused\ Playing\ Stopped\ Playing\ Stopped\ $ ]] ||
  problem "announced statuses: $(uniq "$work/followed" | tr '\n' ' ')"

# ---- Quit runs the close sequence --------------------------------------------------------------
timeout 10 gdbus call --session --dest org.mpris.MediaPlayer2.velmora --object-path /org/mpris/MediaPlayer2 \
  --method org.mpris.MediaPlayer2.Quit >/dev/null || problem "Quit was refused"
timeout 30 tail --pid="$player" -f /dev/null || fail "the program did not end at Quit"
code=0
wait "$player" || code=$?
[[ $code == 0 ]] || problem "the program ended with $code at Quit"

# ---- The bus goes away; the player goes on and closes as usual -----------------------------
start_again
wait_ctl Stopped status || problem "no status after a restart"
kill "$bus"
sleep 1
kill -0 "$player" 2>/dev/null || fail "the player ended with its bus"
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
timeout 30 tail --pid="$player" -f /dev/null || fail "the program did not end at the close button"
code=0
wait "$player" || code=$?
[[ $code == 0 ]] || problem "the program ended with $code"

((problems == 0)) || exit 1
echo "ok"
