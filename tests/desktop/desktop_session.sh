# Sourced after tests/support/xvfb_session.sh by the scripts that drive the
# real program over the session bus: a private home, a session bus of the
# script's own ($bus is its process, so that a script can also take it away),
# `problem`, playerctl helpers, and reading List 1 back through a saved
# playlist.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/velmora"
chmod 700 "$XDG_RUNTIME_DIR"
saved=$XDG_CONFIG_HOME/velmora
music=$work/music
mkdir -p "$music"

dbus-daemon --session --fork --nopidfile --print-address=5 --print-pid=6 5>"$work/bus-address" 6>"$work/bus-pid"
bus=$(head -1 "$work/bus-pid")
pids+=($bus)
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus-address")

problems=0
problem() {
  echo "FAIL: $*" >&2
  problems=$((problems + 1))
}
ctl() { timeout 10 playerctl -p velmora "$@" 2>/dev/null || true; }
# Waits up to 20 seconds for `playerctl ARGS...` to print the wanted text.
wait_ctl() {
  local want=$1
  shift
  for _ in $(seq 100); do
    [[ $(ctl "$@") == "$want" ]] && return 0
    sleep 0.2
  done
  echo "  playerctl $* says '$(ctl "$@")', not '$want'" >&2
  return 1
}
call_open() {
  timeout 10 gdbus call --session --dest org.mpris.MediaPlayer2.velmora --object-path /org/mpris/MediaPlayer2 \
    --method org.mpris.MediaPlayer2.Player.OpenUri "$1" >/dev/null 2>&1
}
text_of() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }
block_of() { text_of "$saved/lpi.lo" | awk -v name="!$1" '/^!/ { inside = ($0 == name); next } inside { print substr($0, 3) }'; }
line_y() { echo $((122 + ($1 - 1) * 32 + 16)); }
# Writes List 1 of the main window at MX, MY as a saved playlist of that name,
# through the list's menu and the naming dialog.
save_list1() {
  for _ in 1 2 3; do
    xdotool mousemove $((MX + 250)) $((MY + $(line_y 1))) click 3
    sleep 1
    for _ in 1 2 3; do xdotool key Down; sleep 0.15; done
    xdotool key Return
    for _ in $(seq 50); do shown "Velmora pcm" && break; sleep 0.1; done
    shown "Velmora pcm" && break
  done
  type_playlist_name "$1"
  xdotool mousemove $((X + 150)) $((Y + 212)) click 1
  sleep 1
}
