#!/usr/bin/env bash
# While a dialog waits for the user the program sleeps: with a message box,
# an input box or a file dialog up, it uses under 1 % of a processor over
# five seconds, without a window manager and under openbox.
# Usage: idle_dialogs.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

readonly kMeasuredSeconds=5
ticks_per_second=$(getconf CLK_TCK)

# cpu_ticks PID: the processor time the process has used, user and system.
cpu_ticks() {
  local stat fields
  stat=$(cat "/proc/$1/stat")
  read -ra fields <<<"${stat##*) }"
  # After the name: state is field 3, utime and stime are fields 14 and 15.
  echo $((fields[11] + fields[12]))
}

# expect_idle PID WHAT: the process uses under 1 % of a processor while WHAT
# is up.
expect_idle() {
  sleep 1  # shown, placed and fitted
  local before after used
  before=$(cpu_ticks "$1")
  sleep "$kMeasuredSeconds"
  after=$(cpu_ticks "$1")
  used=$((after - before))
  echo "$2 ($3): $used ticks of $((kMeasuredSeconds * ticks_per_second)) in ${kMeasuredSeconds} s"
  ((used * 100 < kMeasuredSeconds * ticks_per_second)) ||
    fail "with $2 up ($3) the program used $used ticks in $kMeasuredSeconds s"
}

measure_dialogs() {
  local manager=$1
  start_menu "idle-$manager"

  click_at "$main" 100 "$(entry_spot_y 1)"
  await_window "$pid" '^写真を呼び出す$' "the photo dialog"
  expect_idle "$pid" "the photo dialog" "$manager"
  focus "$window"
  xdotool key Escape
  wait_until "the photo dialog to close" 20 has_no_window "$pid" '^写真を呼び出す$'

  click_at "$main" 100 "$(entry_spot_y 2)"
  await_window "$pid" '^西暦の入力$' "the year question"
  expect_idle "$pid" "the year question" "$manager"

  # A refused year: a message box, the kind that once burnt a core.
  focus "$window"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 20000
  xdotool key Return
  await_window "$pid" '^入力エラー$' "the refusal of year 20000"
  expect_idle "$pid" "a message box" "$manager"

  focus "$window"
  xdotool key Return
  await_window "$pid" '^西暦の入力$' "the year question again"
  focus "$window"
  xdotool key Escape
  wait_until "the year question to close" 20 has_no_window "$pid" '^西暦の入力$'
  "$X_HELPER" close "$main"
  await_exit "$pid"
}

start_display
measure_dialogs "no window manager"
start_window_manager
measure_dialogs openbox

echo "PASS"
