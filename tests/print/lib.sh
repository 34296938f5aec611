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
