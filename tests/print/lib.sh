# The desktop side of the printing tests: the desktop tests' private X server,
# program and window helpers, plus what printing needs on top. Source it with
# the program's path as $1; cups.sh comes after it and defines stop_cups.
#
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/../desktop/lib.sh"

before_cleanup() {
  if declare -F stop_cups >/dev/null; then stop_cups; fi
}
extra_logs=("$work/cups/log/error_log")

# pixel_of ID X Y: "r,g,b" of a window pixel, in the program's coordinates.
pixel_of() {
  import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1,\2,\3/p' | head -n1
}

# click_entry ID K: a click in the middle of menu entry K, from the program's
# own layout (desktop/lib.sh reads it).
click_entry() {
  local number x y width height
  read -r number x y width height <<<"${menu_layout[$2 - 1]}"
  xdotool mousemove --window "$1" $((x + width / 2)) $((y + height / 2)) click 1
}

# await_menu ID: waits until the program is back at its menu, its command
# done: an entry lights up under the pointer, which happens between commands
# only. A print's command lasts until the printer has the job, so a queue
# changed before then would change the print. The entry the command started
# from stays lit through it (the click came before the highlight could
# follow the pointer), so the pointer goes to an entry that is dark now.
await_menu() {
  local entry=1 y
  pixel_is "$1" 35 "$(entry_spot_y 1)" "$kRed" && entry=2
  y=$(entry_spot_y "$entry")
  xdotool mousemove --window "$1" 35 "$y"
  wait_until "the program back at its menu" 30 pixel_is "$1" 35 "$y" "$kRed"
}

# open_page_in_window FILE: starts the program on a private screen, loads FILE
# as its page through カレンダーを読み込む and waits until the preview shows it
# (its top-left pixel no longer white: a print entry clicked before that could
# come while the load still runs). Leaves the program's pid in $pid and its
# window in $main.
open_page_in_window() {
  start_display
  start_program printing
  pid=$started
  await_window "$pid" "$kMainTitle" "the main window"
  main=$window
  wait_until "the menu screen" 30 menu_drawn "$main"
  click_entry "$main" 7
  await_window "$pid" '^カレンダーの読込$' "the open dialog"
  focus "$window"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_until "the open dialog to close" 30 has_no_window "$pid" '^カレンダーの読込$'
  preview_shows_page() { [[ $(pixel_of "$main" 300 40) != 255,255,255 ]]; }
  wait_until "the page in the preview" 30 preview_shows_page
}
