#!/usr/bin/env bash
# The window under a real window manager (openbox): it offers no maximise,
# carries the program's icon, and a second start of the same executable
# brings it back to the front, restored and active, while the second start
# ends with exit code 0.
# Usage: window_manager.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

start_display
start_window_manager

active_window() {
  xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'
}
is_active() { [[ $(active_window) == "$(printf '0x%x' "$1")" ]]; }
is_minimised() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
is_shown() { ! is_minimised "$1" && is_active "$1"; }

start_menu first
first=$pid first_window=$main

actions=$(xprop -id "$first_window" _NET_WM_ALLOWED_ACTIONS)
[[ $actions == *_NET_WM_ACTION_CLOSE* ]] || fail "openbox lists no actions: $actions"
[[ $actions == *_NET_WM_ACTION_MINIMIZE* ]] || fail "the window cannot be minimised: $actions"
[[ $actions != *MAXIMIZE* ]] || fail "the window offers to maximise: $actions"
[[ $actions != *_NET_WM_ACTION_RESIZE* ]] || fail "the window offers to resize: $actions"

# The icon comes a moment after the first frame. xprop draws each picture of
# the property; read whole (a pipe into head would end xprop by SIGPIPE).
has_icon() { [[ $(xprop -id "$1" _NET_WM_ICON) == *"Icon ("[1-9]* ]]; }
wait_until "the window's _NET_WM_ICON" 10 has_icon "$first_window"

# Another program's window in front, the first one minimised.
cp "$POMURINO" "$work/pomurino-other"
start_menu other "$work/pomurino-other"
wait_until "the other window to be active" 20 is_active "$main"
xdotool windowminimize "$first_window"
wait_until "the first window to be minimised" 20 is_minimised "$first_window"

start_program second
await_exit "$started"
[[ $exit_code == 0 ]] || fail "the second start exited with $exit_code"
wait_until "the first window to come back, active" 20 is_shown "$first_window"
running "$first" || fail "the first program ended"

# Nothing is listened for outside the user's private folder of the lock, in
# the home folder's cache whatever XDG_RUNTIME_DIR says.
socket=$HOME/.cache/pomurino/pomurino-instance-pomurino.raise
[[ -S $socket ]] || fail "no request socket in $HOME/.cache/pomurino"
[[ $(stat -c %a "$socket") == [67]00 ]] ||
  fail "the request socket is open to others: $(stat -c %a "$socket")"

echo "PASS"
