#!/usr/bin/env bash
# "写真を呼び出す": the open dialog starts with the *.JPG proposal, takes a
# typed path, and the photo shows in the preview area.
# Usage: photo_dialog.sh POMURINO X_HELPER BMP_FILE
source "$(dirname "$0")/lib.sh"
photo=$3
[[ -f $photo ]] || fail "no test photo at $photo"

start_display
start_program first
pid=$started
await_window "$pid" "$kMainTitle" "the main window"
main=$window
wait_until "the menu screen" 20 menu_drawn "$main"

# preview_has_photo: some pixel of the preview area (290..546 x 30..222) is
# not white.
preview_has_photo() {
  local brightest
  shot "$main"
  brightest=$(convert "$work/shot.ppm" -crop 257x193+290+30 +repage -negate -format '%[max]' info:)
  [[ $brightest != 0 ]]
}
preview_has_photo && fail "the preview area is not white before a photo was chosen"

click_at "$main" 100 "$(entry_spot_y 1)"
await_window "$pid" '^写真を呼び出す$' "the open dialog"
dialog=$window
expect_field_text "$dialog" '*.JPG'

focus "$dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$photo"
xdotool key Return
wait_until "the open dialog to close" 20 has_no_window "$pid" '^写真を呼び出す$'
wait_until "the photo in the preview area" 20 preview_has_photo

echo "PASS"
