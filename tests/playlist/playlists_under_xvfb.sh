#!/usr/bin/env bash
# The lists on a virtual display, driven like a user would with the pointer
# and keys: a saved playlist opened by double click, written under a new name
# through the right-button menu (opened by a held click, picked by keys or by
# a click) and the naming dialog, one deleted through the confirmation dialog,
# files added through the Open dialog (its start folder, a folder typed in its
# location bar), a folder dropped from another program, its cover on the
# record's label, and a restart that keeps the saved playlists byte for byte.
#   playlists_under_xvfb.sh <velmora> <screenshot tool> <drop client> <picture folder>
set -euo pipefail
velmora=$1
shot=$2
dropper=$3
pictures=$4
source "$(dirname "$0")/../support/xvfb_session.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$pictures" "$XDG_CONFIG_HOME/velmora"
chmod 700 "$XDG_RUNTIME_DIR"
rm -f "$pictures"/*.png
saved=$XDG_CONFIG_HOME/velmora

# The text of a UTF-16 file, one line per line.
text_of() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }
# Clicks at a point of the main window.
click_at() { xdotool mousemove $((MX + $1)) $((MY + $2)) click 1; sleep 0.4; }
# The line of the list view under a 1-based line number.
line_y() { echo $((122 + ($1 - 1) * 32 + 16)); }
# Opens the list canvas's menu on a line by a held right click, which must
# leave it open, and picks the entry that many Downs away, until the dialog it
# leads to is up (a loaded machine may show the menu late; keys that miss it
# only page a short list, which does nothing).
menu_pick() {
  for _ in 1 2 3; do
    xdotool mousemove $((MX + 250)) $((MY + $(line_y "$1")))
    held_click 3
    sleep 1
    for _ in $(seq "$2"); do xdotool key Down; sleep 0.15; done
    xdotool key Return
    for _ in $(seq 50); do shown "Velmora pcm" && return 0; sleep 0.1; done
  done
  fail "no dialog from the menu by keys"
}
# The same, picking the first entry by a held click on it (the menu opens
# with its corner at the pointer).
menu_click() {
  for _ in 1 2 3; do
    xdotool mousemove $((MX + 250)) $((MY + $(line_y "$1")))
    held_click 3
    sleep 1
    xdotool mousemove_relative 40 16
    held_click 1
    for _ in $(seq 50); do shown "Velmora pcm" && return 0; sleep 0.1; done
  done
  fail "no dialog from the menu by a click"
}
# Names the active list in the naming dialog, confirmed by a click on OK or,
# with a second argument, by Return.
write_playlist() {
  menu_pick 1 3
  type_playlist_name "$1"
  picture "$dialog" "naming-$1"
  if [[ -n ${2:-} ]]; then
    xdotool key Return
  else
    xdotool mousemove $((X + 150)) $((Y + 212))
    held_click 1
  fi
  for _ in $(seq 50); do shown "Velmora pcm" || break; sleep 0.1; done
  shown "Velmora pcm" && fail "naming dialog still open after ${2:-OK}"
  sleep 0.3
}
# Types into the Open dialog's location bar, then Return.
type_location() {
  xdotool key ctrl+l
  sleep 0.3
  xdotool type --delay 30 "$1"
  sleep 0.5
  xdotool key Return
}
# Opens the Open dialog (left in $chooser) and types into its location bar.
open_and_type() {
  click_at 40 423
  chooser=$(wait_window "Open Audio files") || fail "no Open dialog"
  sleep 0.5
  place "$chooser"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  xdotool windowfocus "$chooser" 2>/dev/null || true
  sleep 0.3
  type_location "$1"
}
closed_open_dialog() {
  for _ in $(seq 100); do shown "Open Audio files" || break; sleep 0.1; done
  shown "Open Audio files" && fail "Open dialog still up"
  sleep 1
}
# The paths of one saved playlist, as lpi.lo holds them.
block_of() { text_of "$saved/lpi.lo" | awk -v name="!$1" '/^!/ { inside = ($0 == name); next } inside { print substr($0, 3) }'; }

# ---- Fixtures -------------------------------------------------------------------
music=$work/music
album=$music/Album
mkdir -p "$album/Sub" "$music/Other"
for name in b-second A-first c-third; do
  sox -n -r 44100 -c 2 -b 16 "$work/$name.wav" synth 2 sine 440 vol 0.2
  flac -s -o "$album/$name.flac" "$work/$name.wav"
done
sox -n -r 44100 -c 2 -b 16 "$album/Image.wav" synth 9 sine 220 vol 0.2
printf 'PERFORMER "Band"\r\nTITLE "Record"\r\nFILE "Image.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE "Two"\r\n    INDEX 01 00:04:00\r\n' >"$album/Image.cue"
touch "$album/._A-first.flac"
sox -n -r 44100 -c 2 -b 16 "$album/Sub/hidden.wav" synth 1 sine 440
ffmpeg -loglevel error -f lavfi -i color=red:s=300x300 -frames:v 1 "$album/cover.png"
sox -n -r 44100 -c 2 -b 16 "$music/Other/x.wav" synth 1 sine 330 vol 0.2
sox -n -r 44100 -c 2 -b 16 "$music/Other/y.wav" synth 1 sine 550 vol 0.2
# Named like a rip: the names share their start, which the Open dialog's
# location bar adds to a typed folder.
mkdir -p "$music/Rip"
sox -n -r 44100 -c 2 -b 16 "$music/Rip/01 opened.wav" synth 1 sine 660 vol 0.2
sox -n -r 44100 -c 2 -b 16 "$music/Rip/02 again.wav" synth 1 sine 770 vol 0.2
# The desktop's music folder, as a user's session names it.
mkdir -p "$HOME/Music"
sox -n -r 44100 -c 2 -b 16 "$HOME/Music/in-music.wav" synth 1 sine 880 vol 0.2
echo "XDG_MUSIC_DIR=\"$HOME/Music\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
# Two saved playlists, as an earlier run would have left them.
printf '!Evening\r\n  %s\r\n  %s\r\n!Morning\r\n  %s\r\n' "$music/Other/x.wav" "$music/Other/y.wav" "$music/Other/x.wav" |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$saved/lpi.lo"
printf 'Morning\r\nEvening\r\n' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$saved/lpi.la"

# ---- First start: pick the Null output -------------------------------------------
"$velmora" 2> >(tee -a "$work/player.err" >&2) &
player=$!
pids+=($player)
pick_null_output
picture "$main" lists-view

# A saved playlist opens into the empty List 1 by double click (Evening is the
# first name: the names are sorted), and can be written under another name.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 1))) click --repeat 2 --delay 80 1
sleep 2
write_playlist Copy
[[ $(block_of Copy) == "$(block_of Evening)" ]] || fail "Copy holds '$(block_of Copy)'"
[[ $(head -c 2 "$saved/lpi.lo" | od -An -tx1 | tr -d ' ') == fffe ]] || fail "lpi.lo lost its mark"
[[ $(text_of "$saved/lpi.la") == $'Morning\nEvening\nCopy' ]] || fail "lpi.la: $(text_of "$saved/lpi.la")"

# Deleting Morning (third of Copy, Evening, Morning), confirmed by Return.
click_at 40 367
menu_click 3
focus_playlist_dialog 140 confirmation
xdotool key Return
for _ in $(seq 50); do shown "Velmora pcm" || break; sleep 0.1; done
shown "Velmora pcm" && fail "confirmation dialog still open after Return"
sleep 0.5
[[ $(text_of "$saved/lpi.la") == $'Copy\nEvening' ]] || fail "lpi.la after delete: $(text_of "$saved/lpi.la")"
block_of Morning | grep -q . && fail "Morning still in lpi.lo"
[[ -n $(block_of Evening) ]] || fail "Evening lost"

# Files through the Open dialog, into List 2, each named in its location bar:
# the dialog starts in the music folder, opens a folder typed there, and
# starts in the folder used last the next time.
click_at 40 323
open_and_type in-music.wav
closed_open_dialog
open_and_type "$music/Rip/"
sleep 1
shown "Open Audio files" || fail "a folder typed in the Open dialog closed it"
picture "$chooser" open-dialog-in-typed-folder
type_location "01 opened.wav"
closed_open_dialog
open_and_type "02 again.wav"
closed_open_dialog
write_playlist Opened by-key
[[ $(block_of Opened) == "$(printf '%s\n' "$HOME/Music/in-music.wav" "$music/Rip/01 opened.wav" "$music/Rip/02 again.wav")" ]] ||
  fail "Opened holds '$(block_of Opened)'"

# A folder dropped from another program: List 1 emptied first, the folder's
# files in name order ignoring case, the sheet's tracks at its place, nothing
# from the subfolder or the ._ file; its cover on the label.
click_at 40 283
click_at 40 463
picture "$main" list1-cleared
drop_on_main "$dropper" "$album"
picture "$main" dropped-folder-with-cover
write_playlist Dropped
expected=$(printf '%s\n' "$album/A-first.flac" "$album/b-second.flac" "$album/c-third.flac" \
  "$album/Image.cue|1" "$album/Image.cue|2")
[[ $(block_of Dropped) == "$expected" ]] || fail "Dropped holds '$(block_of Dropped)'"
# The label's centre shows the red cover, darkened under the label.
"$shot" "$work/label.png" $((MX + 241 + 129)) $((MY + 205 + 111)) 1 1
read -r red green blue < <(ffmpeg -loglevel error -i "$work/label.png" -f rawvideo -pix_fmt rgb24 - | od -An -tu1)
((red > 120 && green < 60 && blue < 60)) || fail "label centre is $red,$green,$blue, not the cover"

# ---- Restart: the saved playlists are kept byte for byte --------------------------
cp "$saved/lpi.lo" "$work/lpi.lo.before"
cp "$saved/lpi.la" "$work/lpi.la.before"
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
timeout 30 tail --pid="$player" -f /dev/null || fail "player did not end"
forget_lists
start_again
cmp -s "$saved/lpi.lo" "$work/lpi.lo.before" || fail "lpi.lo changed by a restart"
cmp -s "$saved/lpi.la" "$work/lpi.la.before" || fail "lpi.la changed by a restart"
# Names now: Copy, Dropped, Evening, Opened. Dropped opens into the empty List 1.
xdotool mousemove $((MX + 250)) $((MY + $(line_y 2))) click --repeat 2 --delay 80 1
sleep 2
write_playlist Again
[[ $(block_of Again) == "$(block_of Dropped)" ]] || fail "Again holds '$(block_of Again)'"
picture "$main" reloaded
xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
timeout 30 tail --pid="$player" -f /dev/null || fail "player did not end"
# GTK complains on standard error when a popup has no press to go by or a
# dialog is torn down under an event.
sleep 0.5
! grep -E 'Gtk-CRITICAL|no trigger event' "$work/player.err" || fail "GTK complained"
echo "ok: pictures in $pictures"
