# Sourced by the scripts that drive velmora on a virtual display. Gives them a
# process list of their own (so that copies of velmora elsewhere do not count),
# a scratch folder $work removed at exit, `fail`, background processes to kill
# in `pids`, and a fresh Xvfb on $DISPLAY that stays up between clients.
if [[ -z ${VELMORA_ISOLATED:-} ]] && unshare -pf --mount-proc true 2>/dev/null; then
  VELMORA_ISOLATED=1 exec unshare -pf --mount-proc "$0" "$@"
fi

work=$(mktemp -d)
# The scripts give the program a home of their own; its remembered lists go
# there too, never to a state folder named by the caller.
unset XDG_STATE_HOME
# Scripts may run side by side: none shares a runtime folder (font folders
# are tidied there by process ids, which each process list counts anew) or
# the caller's session bus (where only one copy may take the player's name).
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

exec 3>"$work/display"
# A script may ask for another screen size by setting xvfb_screen first.
Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1280x1024x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
# A loaded machine can take a while to start the server.
for _ in $(seq 300); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

# A window manager, as on a user's desktop: it places, stacks, focuses and
# minimises the windows. Its own settings keep it off the user's files and
# make focus follow a click, with new windows taking the focus; Alt+F4 asks
# the focused window to close, as on most desktops.
cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus>
    <focusNew>yes</focusNew>
    <followMouse>no</followMouse>
  </focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
XML
openbox --sm-disable --config-file "$work/openbox.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
# Ready once it names itself on the root window; clients mapped before that
# would be placed and decorated differently.
for _ in $(seq 300); do
  wm=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*$') &&
    xprop -id "$wm" _NET_WM_NAME 2>/dev/null | grep -q Openbox && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 0x || fail "openbox did not start: $(cat "$work/openbox.log")"

# ---- What the display scripts share ------------------------------------------------
# Polls instead of searching with --sync: a window that vanishes during a
# search makes xdotool fail, which a loaded machine turns into a flaky test.
wait_window() {
  local found
  for _ in $(seq 600); do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [[ -n $found ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
# A click as a hand gives it: the button held a moment, then released.
held_click() {
  xdotool mousedown "$1"
  sleep 0.2
  xdotool mouseup "$1"
}
# A drag with the left button from (x, y) by (dx, dy), in six steps.
drag_by() {
  local step
  xdotool mousemove "$1" "$2" mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $(($1 + $3 * step / 6)) $(($2 + $4 * step / 6))
    sleep 0.05
  done
  xdotool mouseup 1
}
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# Sets X, Y, WIDTH and HEIGHT of a window.
place() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# A picture of a window, kept as $pictures/<name>.png (the scripts set $shot).
picture() {
  place "$1"
  "$shot" "$pictures/$2.png" "$X" "$Y" "$WIDTH" "$HEIGHT"
}
# A first start: "Null output" in the device window, then "Start" in the
# options window. Leaves the main window in $main and its place in MX, MY.
pick_null_output() {
  local device options k
  device=$(wait_window "audio device") || fail "no device window"
  sleep 0.5
  place "$device"
  # "Null output" is the last line: the first line from the bottom that takes a click.
  for k in $(seq 11 -1 0); do
    xdotool mousemove $((X + 80)) $((Y + 60 + 32 * k + 10)) click 1
    sleep 0.3
    shown options && break
  done
  options=$(wait_window options) || fail "no options window"
  place "$options"
  xdotool mousemove $((X + 215)) $((Y + 330)) click 1
  main=$(wait_window Velmora) || fail "no main window"
  sleep 1.5
  place "$main"
  MX=$X MY=$Y
}
# Drags the paths from the drop client (its program first) onto the main
# window's list, as from a file manager, and waits for them to be added.
drop_on_main() {
  local source_window step
  "$1" "${@:2}" &
  pids+=($!)
  source_window=$(wait_window "drop source") || fail "no drop source"
  sleep 0.5
  xdotool mousemove 60 30 mousedown 1
  for step in $(seq 1 12); do
    xdotool mousemove $((60 + (MX + 300 - 60) * step / 12)) $((30 + (MY + 300 - 30) * step / 12))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
  sleep 4
  xdotool windowkill "$source_window" 2>/dev/null || true
}
# A later start of $velmora (the device chosen is remembered) with the given
# arguments, its standard error kept in $work/player.err. Leaves it in
# $player, the main window in $main and its place in MX, MY.
start_again() {
  "$velmora" "$@" 2> >(tee -a "$work/player.err" >&2) &
  player=$!
  pids+=($player)
  main=$(wait_window Velmora) || fail "no main window at a later start"
  sleep 1.5
  place "$main"
  MX=$X MY=$Y
}
# Forgets the lists the last run left, so that the next start opens on the
# Lists view with both lists empty, as a first start does.
forget_lists() { rm -f "$HOME/.local/state/velmora/lists"; }
# Waits for $player to end, which must be with success ($1 says after what).
ended_well() {
  timeout 30 tail --pid="$player" -f /dev/null || fail "$1: the program did not end"
  local code=0
  wait "$player" || code=$?
  [[ $code == 0 ]] || fail "$1: the program ended with $code"
}
# Waits for the playlists' dialog (naming or confirmation) and gives it the
# keys, the pointer at height $1 inside it; $dialog, X and Y are then the
# dialog and its place.
focus_playlist_dialog() {
  dialog=$(wait_window "Velmora pcm") || fail "no ${2:-playlist} dialog"
  sleep 0.3
  place "$dialog"
  # Without a window manager the keys go to the window under the pointer.
  xdotool mousemove $((X + 250)) $((Y + $1))
  xdotool windowfocus "$dialog" 2>/dev/null || true
  sleep 0.2
}
# Types a name into the naming dialog once it is up.
type_playlist_name() {
  focus_playlist_dialog 113 naming
  xdotool type --delay 50 "$1"
}
