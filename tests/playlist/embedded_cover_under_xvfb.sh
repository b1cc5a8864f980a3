#!/usr/bin/env bash
# An album whose only cover is inside its FLAC files, dropped on the real
# program on a virtual display: the cover shows on the record's label, and the
# one picture the two files share is written once to the cache.
#   embedded_cover_under_xvfb.sh <velmora> <screenshot tool> <drop client> <picture folder>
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
rm -f "$pictures"/embedded-*.png


album=$work/music/Album
mkdir -p "$album"
ffmpeg -loglevel error -f lavfi -i color=red:s=300x300 -frames:v 1 "$work/red.png"
for name in one two; do
  sox -n -r 44100 -c 2 -b 16 "$work/$name.wav" synth 2 sine 440 vol 0.2
  flac -s -o "$album/$name.flac" "$work/$name.wav"
  metaflac "--import-picture-from=3||||$work/red.png" "$album/$name.flac"
done

"$velmora" &
player=$!
pids+=($player)
pick_null_output

drop_on_main "$dropper" "$album"
"$shot" "$pictures/embedded-cover.png" "$MX" "$MY" 820 560

# The label's centre shows the red cover, darkened under the label.
"$shot" "$work/label.png" $((MX + 241 + 129)) $((MY + 205 + 111)) 1 1
read -r red green blue < <(ffmpeg -loglevel error -i "$work/label.png" -f rawvideo -pix_fmt rgb24 - | od -An -tu1)
((red > 120 && green < 60 && blue < 60)) || fail "label centre is $red,$green,$blue, not the embedded cover"
cached=$(find "$XDG_CACHE_HOME/velmora/covers" -type f | wc -l)
((cached == 1)) || fail "$cached files in the cover cache, not one"
cmp -s "$(find "$XDG_CACHE_HOME/velmora/covers" -type f)" "$work/red.png" || fail "the cached cover is not the embedded picture"

xdotool mousemove $((MX + 795)) $((MY + 12)) click 1
timeout 30 tail --pid="$player" -f /dev/null || fail "player did not end"
echo "ok: pictures in $pictures"
