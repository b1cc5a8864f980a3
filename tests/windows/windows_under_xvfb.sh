#!/usr/bin/env bash
# The windows on a virtual display, driven like a user would: a first start
# picks "Null output" and "Start", writes lp.is and shows the turntable, which
# follows a drag, minimises with its button and comes back when activated, and
# closes with its button; a second start shows only the start window, then the
# turntable. The window manager keeps the device, options and start windows
# above others, never the turntable. Pictures of each window are kept in the
# folder given, for a person to look at.
#   windows_under_xvfb.sh <velmora> <screenshot tool> <picture folder>
set -euo pipefail
velmora=$1
shot=$2
pictures=$3
source "$(dirname "$0")/../support/xvfb_session.sh"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$pictures"
chmod 700 "$XDG_RUNTIME_DIR"
rm -f "$pictures"/*.png
settings=$XDG_CONFIG_HOME/velmora/lp.is

ends_with_zero() {
  local code=0
  timeout 30 tail --pid="$1" -f /dev/null || fail "$2 did not end"
  wait "$1" || code=$?
  [[ $code == 0 ]] || fail "$2 ended with $code"
}

# ---- First start: nothing remembered ----------------------------------------------
"$velmora" &
first=$!
pids+=($first)
device=$(wait_window "audio device") || fail "no device window"
device_state=$(xprop -id "$device" _NET_WM_STATE)
sleep 0.5
picture "$device" device-window
place "$device"
# "Null output" is the last line: the first line from the bottom that takes a click.
for k in $(seq 11 -1 0); do
  xdotool mousemove $((X + 80)) $((Y + 60 + 32 * k + 10)) click 1
  sleep 0.3
  shown options && break
done
options=$(wait_window options) || fail "no options window"
options_state=$(xprop -id "$options" _NET_WM_STATE)
place "$options"
xdotool mousemove $((X + 215)) $((Y + 330)) # over "Start": it lights up
sleep 0.5
picture "$options" options-window
xdotool click 1
main=$(wait_window Velmora) || fail "no main window"
sleep 1.5 # fade-in and the settling pause
picture "$main" main-window

[[ -f $settings ]] || fail "lp.is not written"
[[ $(stat -c %s "$settings") == 38 ]] || fail "lp.is of $(stat -c %s "$settings") bytes"
tr -d '\000' <"$settings" | grep -q "Null output" || fail "lp.is does not name Null output"
cp "$settings" "$work/first.lp.is"

# The window follows a drag that starts anywhere on it.
place "$main"
x0=$X y0=$Y
drag_by $((x0 + 420)) $((y0 + 320)) 60 30
sleep 0.5
place "$main"
[[ $X == $((x0 + 60)) && $Y == $((y0 + 30)) ]] || fail "dragged to $X,$Y from $x0,$y0"

# Through the window manager, as a user sees them: the device and options
# windows stay above others, the main window does not.
[[ $device_state == *_NET_WM_STATE_ABOVE* ]] || fail "device window not kept above: $device_state"
[[ $options_state == *_NET_WM_STATE_ABOVE* ]] || fail "options window not kept above: $options_state"
main_state=$(xprop -id "$main" _NET_WM_STATE)
[[ $main_state != *_NET_WM_STATE_ABOVE* ]] || fail "main window kept above"

# The minimise button hides the window; activating it brings it back where it
# was, drawn as before and taking clicks again.
tabs() { "$shot" "$work/$1.png" $((X + 8)) $((Y + 270)) 76 110; }
button() { "$shot" "$work/$1.png" $((X + 720)) $((Y + 0)) 50 24; }
xdotool mousemove $((X + 300)) $((Y + 200))
sleep 0.3
tabs tabs-before
button button-cold
xdotool mousemove $((X + 745)) $((Y + 12))
sleep 0.4
button button-hot
cmp -s "$work/button-cold.png" "$work/button-hot.png" && fail "minimise button not lit under the pointer"
xdotool click 1
for _ in $(seq 50); do xprop -id "$main" WM_STATE | grep -q Iconic && break; sleep 0.1; done
xprop -id "$main" WM_STATE | grep -q Iconic || fail "not minimised: $(xprop -id "$main" WM_STATE)"
shown Velmora && fail "minimised window still shown"
xdotool mousemove 5 5
# It complains while no window is active yet.
timeout 20 xdotool windowactivate --sync "$main" 2>"$work/activate.log" ||
  fail "main window not activated: $(cat "$work/activate.log")"
xprop -id "$main" WM_STATE | grep -q Normal || fail "not restored: $(xprop -id "$main" WM_STATE)"
shown Velmora || fail "restored window not shown"
[[ $(xdotool getactivewindow) == "$main" ]] || fail "restored window does not have the focus"
sleep 0.5
place "$main"
[[ $X == $((x0 + 60)) && $Y == $((y0 + 30)) ]] || fail "restored at $X,$Y, not where it was"
button button-restored
cmp -s "$work/button-cold.png" "$work/button-restored.png" || fail "minimise button still lit after restore"
xdotool mousemove $((X + 46)) $((Y + 323)) click 1 # the "List 2" tab
xdotool mousemove $((X + 300)) $((Y + 200)) # off the tabs, which light up under it
sleep 0.5
tabs tabs-list2
cmp -s "$work/tabs-before.png" "$work/tabs-list2.png" && fail "a click on a tab did nothing after restore"
xdotool mousemove $((X + 46)) $((Y + 367)) click 1 # back to "Lists", shown at the start
xdotool mousemove $((X + 300)) $((Y + 200))
sleep 0.5
tabs tabs-lists
cmp -s "$work/tabs-before.png" "$work/tabs-lists.png" || fail "tabs not drawn as before after going back"

# The close button lights up under the pointer and ends the program.
xdotool mousemove $((X + 795)) $((Y + 12))
sleep 0.4
picture "$main" main-window-close-lit
xdotool click 1
ends_with_zero "$first" "first start"

# ---- Second start: the remembered device is taken without asking -------------------
"$velmora" &
second=$!
pids+=($second)
splash_seen=
for _ in $(seq 1200); do
  shown "audio device" && fail "asked for the device again"
  if [[ -z $splash_seen ]] && shown "Velmora pcm"; then
    splash_seen=1
    sleep 0.2
    start=$(xdotool search --onlyvisible --name '^Velmora pcm$' | head -1)
    start_state=$(xprop -id "$start" _NET_WM_STATE 2>/dev/null || true)
    picture "$start" start-window
  fi
  shown Velmora && break
  sleep 0.05
done
[[ -n $splash_seen ]] || fail "no start window"
[[ $start_state == *_NET_WM_STATE_ABOVE* ]] || fail "start window not kept above: $start_state"
main=$(wait_window Velmora) || fail "no main window on the second start"
shown "Velmora pcm" && fail "start window still open"
cmp -s "$settings" "$work/first.lp.is" || fail "lp.is rewritten"
sleep 1
place "$main"
xdotool mousemove $((X + 795)) $((Y + 12)) click 1
ends_with_zero "$second" "second start"
echo "ok: pictures in $pictures"
