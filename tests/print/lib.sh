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

# Menu entry k spans x 30..220 and y 66 + 36(k - 1) .. + 28.
click_entry() {
  xdotool mousemove --window "$1" 100 $((66 + 36 * ($2 - 1) + 14)) click 1
}
