#!/usr/bin/env bash
# The year and month questions of "カレンダーの作成": proposals, typed answers,
# a refused answer, cancelling, and the main window blocked meanwhile.
# Usage: input_dialogs.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

start_display
start_program first
pid=$started
await_window "$pid" "$kMainTitle" "the main window"
main=$window
wait_until "the menu screen" 20 menu_drawn "$main"

year=$(date +%Y)
month=$(date +%-m)

click_at "$main" 100 "$(entry_spot_y 2)"
await_window "$pid" '^西暦の入力$' "the year question"
year_box=$window
expect_field_text "$year_box" "$year"

# The main window takes no press while the question is open: a click on
# "写真を呼び出す" must not queue the photo dialog for later.
read -r dx dy dw dh <<<"$(window_geometry "$year_box")"
spot_x=$((192 + 100)) spot_y=$((168 + $(entry_spot_y 1)))
if ((spot_x >= dx && spot_x < dx + dw && spot_y >= dy && spot_y < dy + dh)); then
  fail "the year question covers the first entry; the test needs another spot"
fi
click_at "$main" 100 "$(entry_spot_y 1)"

# A year out of range is refused with a message, then asked again.
focus "$year_box"
xdotool type --delay 20 20000
xdotool key Return
await_window "$pid" '^入力エラー$' "the refusal of year 20000"
focus "$window"
xdotool key Return
wait_until "the refusal to close" 20 has_no_window "$pid" '^入力エラー$'
await_window "$pid" '^西暦の入力$' "the year question again"
year_box=$window

# A typed year replaces the proposal and goes through to the month question.
focus "$year_box"
xdotool type --delay 20 2004
xdotool key Return
await_window "$pid" '^月の入力$' "the month question"
month_box=$window
expect_field_text "$month_box" "$month"

# Esc cancels it: the menu is back and follows the pointer again.
focus "$month_box"
xdotool key Escape
wait_until "the month question to close" 20 has_no_window "$pid" '^月の入力$'
xdotool mousemove --window "$main" 120 150
wait_until "entry 3 to turn red" 20 pixel_is "$main" 33 "$(entry_spot_y 3)" "$kRed"
has_no_window "$pid" '^写真を呼び出す$' || fail "the click made while the question was open came through"

# Where the questions were, the window shows its own picture again.
under_y=$((dy - 168 + dh / 2))
((dx - 192 < 250 && dx - 192 + dw > 320)) || fail "the question did not cover x 250..320"
shot "$main"
expect_pixels \
  "250 $under_y $kLightGrey background that was under the question" \
  "320 $under_y $kWhite preview area that was under the question"

echo "PASS"
