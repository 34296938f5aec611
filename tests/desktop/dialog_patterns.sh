#!/usr/bin/env bash
# The three file dialogs take a name with '*' or '?' as a pattern: the
# photo, save and load dialogs each stay open when their offered "*.JPG" or
# "*.BMP" is taken as it is, and no file of that name is written. After
# every dialog was used, neither the home folder nor the configuration
# folder holds anything new besides the program's private folder.
# Usage: dialog_patterns.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

start_display
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
start_menu patterns

# press_return_and_stay TITLE: Return in the dialog named TITLE leaves it
# open, then Esc closes it.
press_return_and_stay() {
  await_window "$pid" "^$1\$" "the dialog $1"
  local dialog=$window
  focus "$dialog"
  xdotool key Return
  sleep 1
  has_window "$pid" "^$1\$" || fail "Return with the offered pattern closed the dialog $1"
  focus "$dialog"
  xdotool key Escape
  wait_until "the dialog $1 to close" 20 has_no_window "$pid" "^$1\$"
}

click_at "$main" 100 "$(entry_spot_y 1)"
press_return_and_stay 写真を呼び出す

click_at "$main" 100 "$(entry_spot_y 6)"
await_window "$pid" '^保存の形式を番号で選択$' "the question of the save format"
focus "$window"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 2
xdotool key Return
press_return_and_stay カレンダーの保存

click_at "$main" 100 "$(entry_spot_y 7)"
press_return_and_stay カレンダーの読込

"$X_HELPER" close "$main"
await_exit "$pid"

# The home folder's cache holds the single-instance lock's private folder.
written=$(find "$HOME" "$XDG_CONFIG_HOME" -mindepth 1 -path "$HOME/.cache/pomurino" -prune \
  -o ! -path "$HOME/.cache" -print)
[[ -z $written ]] || fail "the dialogs left files behind: $written"

echo "PASS"
