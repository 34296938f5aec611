# shellcheck shell=bash disable=SC2034  # variables here are for the tests that source this
# Shared by the desktop tests: a private X server, the program started on it
# with its own home and caches, bounded waits, screenshots and pixel reads.
# Source it with the program's path and x_helper's path as $1 and $2.
#
# Every wait has a deadline, and the EXIT trap kills the X server and every
# program the test started, so a failing test never hangs or leaves anything.

set -euo pipefail

POMURINO=$1
X_HELPER=${2:-}

work=$(mktemp -d)
xvfb_pid=
programs=()  # started and not yet waited for

cleanup() {
  local pid
  # A test that starts more (a print scheduler) stops it first.
  if declare -F before_cleanup >/dev/null; then before_cleanup; fi
  for pid in "${programs[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Asked to end, the X server removes its socket in /tmp/.X11-unix; killed,
  # it leaves it behind.
  if [[ -n $xvfb_pid ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    timeout 10 tail --pid="$xvfb_pid" -f /dev/null 2>/dev/null || kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Logs worth showing when a test fails, besides the programs' own output.
extra_logs=()

fail() {
  echo "FAIL: $*" >&2
  # What the screen showed: the windows with a title, the pointer, and where
  # POMURINO_FAIL_SHOT names a file, a screenshot in it.
  if [[ -n ${DISPLAY:-} && -n $xvfb_pid ]]; then
    echo "--- the windows on the screen" >&2
    xwininfo -root -tree 2>/dev/null | grep -E '^[[:space:]]+0x[0-9a-f]+ "' >&2 || true
    xdotool getmouselocation >&2 2>/dev/null || true
    if [[ -n ${POMURINO_FAIL_SHOT:-} ]]; then import -window root "$POMURINO_FAIL_SHOT" || true; fi
  fi
  local log
  for log in "$work"/*.err "${extra_logs[@]}"; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# wait_until WHAT SECONDS COMMAND...: runs COMMAND every tenth of a second
# until it succeeds; after SECONDS the test fails, naming WHAT.
wait_until() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "gave up waiting for $what"
    sleep 0.1
  done
}

# --- The X server and the environment --------------------------------------

display_ready() {
  [[ $(cat "$work/display-number") =~ ^[0-9]+$ ]]
}

# Starts Xvfb on a display it picks itself, so that tests run side by side.
start_display() {
  : >"$work/display-number"
  # -noreset: a program started while the last one is leaving must not find the
  # server in the middle of its reset.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display-number" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until "the X server to start" 30 display_ready
  DISPLAY=":$(cat "$work/display-number")"
  export DISPLAY

  mkdir -p "$work/home" "$work/cache" "$work/runtime"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
  export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  # Nothing of the desktop the tests happen to run in may reach the program.
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CURRENT_DESKTOP DESKTOP_SESSION \
    DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_IM_MODULE \
    QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI
}

# Starts openbox on the display, with its defaults and no session of the
# user's; returns once it manages the screen (_NET_SUPPORTING_WM_CHECK set).
start_window_manager() {
  mkdir -p "$work/home/.config"
  XDG_CONFIG_HOME="$work/home/.config" openbox --sm-disable >"$work/openbox.out" \
    2>"$work/openbox.err" &
  programs+=("$!")
  wait_until "openbox to manage the screen" 20 window_manager_running
}

window_manager_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# --- Programs ----------------------------------------------------------------

# start_program NAME [BINARY]: starts the program (or another binary) in the
# background; its pid is left in $started, its output in $work/NAME.out/.err.
start_program() {
  local name=$1 binary=${2:-$POMURINO}
  "$binary" >"$work/$name.out" 2>"$work/$name.err" &
  started=$!
  programs+=("$started")
}

running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

ended() { ! running "$1"; }

# await_exit PID [SECONDS]: waits for the program to end; its exit code is
# left in $exit_code.
await_exit() {
  local pid=$1 kept=() other
  wait_until "process $pid to end" "${2:-20}" ended "$pid"
  exit_code=0
  wait "$pid" || exit_code=$?
  for other in "${programs[@]}"; do [[ $other == "$pid" ]] || kept+=("$other"); done
  programs=("${kept[@]}")
}

# --- Windows -----------------------------------------------------------------

# visible_window PID NAME_REGEX: the id of a shown window of that process.
visible_window() {
  xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n1
}

# await_window PID NAME_REGEX WHAT: waits for such a window, leaves its id in
# $window.
await_window() {
  wait_until "$3" 30 has_window "$1" "$2"
  window=$(visible_window "$1" "$2")
}

has_window() { [[ -n $(visible_window "$1" "$2") ]]; }
has_no_window() { [[ -z $(visible_window "$1" "$2") ]]; }

readonly kMainTitle='^ポムリノ ﾊﾞｰｼﾞｮﾝ2004\.01\.02'

# Gives a window the keyboard: there is no window manager to do it. --sync
# waits until the server reports the focus moved, so it gets a deadline too.
focus() {
  timeout 20 xdotool windowfocus --sync "$1" || fail "window $1 did not take the keyboard"
}

# window_geometry ID: "X Y WIDTH HEIGHT" of a window, X and Y on the screen.
window_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }'
}

# --- Pixels ------------------------------------------------------------------

# shot ID: a picture of the window's drawing area in $work/shot.ppm; its
# coordinates are the program's.
shot() { import -window "$1" "ppm:$work/shot.ppm"; }

# pixel X Y: "r,g,b" of the last shot.
pixel() {
  local p="p{$1,$2}"
  convert "$work/shot.ppm" -format \
    "%[fx:round(255*$p.r)],%[fx:round(255*$p.g)],%[fx:round(255*$p.b)]" info:
}

# expect_pixels "X Y R,G,B WHAT"...: checks pixels of the last shot.
expect_pixels() {
  local row x y rgb what got
  for row in "$@"; do
    read -r x y rgb what <<<"$row"
    got=$(pixel "$x" "$y")
    [[ $got == "$rgb" ]] || fail "$what at ($x,$y) is ($got), not ($rgb)"
  done
}

# pixel_is ID X Y R,G,B: a fresh shot has that colour there.
pixel_is() {
  shot "$1" && [[ $(pixel "$2" "$3") == "$4" ]]
}

readonly kWhite=255,255,255 kRed=255,0,0 kLightGrey=191,191,191

# The menu screen is up: its title bar and first entry have their colours.
menu_drawn() {
  shot "$1" && [[ $(pixel 155 10) == 127,255,255 && $(pixel 100 70) == "$kWhite" ]]
}

# The menu's entry boxes as the program has them: "number x y width height".
mapfile -t menu_layout < <("${POMURINO_MENU_LAYOUT:?the path of print_menu_layout}")
((${#menu_layout[@]} == 8)) || { echo "FAIL: no menu layout from $POMURINO_MENU_LAYOUT" >&2; exit 1; }

# A row of entry k's box three pixels below its top; x 31..39 of it never has
# text on it.
entry_spot_y() {
  local number x y width height
  read -r number x y width height <<<"${menu_layout[$1 - 1]}"
  echo $((y + 3))
}

# start_menu NAME [BINARY]: starts a program and waits for its menu; leaves
# the pid in $pid and the window in $main.
start_menu() {
  start_program "$@"
  pid=$started
  await_window "$pid" "$kMainTitle" "the main window of $1"
  main=$window
  wait_until "the menu screen of $1" 20 menu_drawn "$main"
}

# click_at ID X Y: a left click at the program's pixel (X, Y).
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# --- The clipboard -----------------------------------------------------------

# expect_field_text ID TEXT: the focused edit field of the dialog holds TEXT,
# read by copying it to the clipboard with the keyboard, as a user would.
expect_field_text() {
  focus "$1"
  xdotool key --clearmodifiers ctrl+a ctrl+c
  local deadline=$((SECONDS + 10)) text=
  until text=$("$X_HELPER" clipboard 2>/dev/null) && [[ $text == "$2" ]]; do
    ((SECONDS < deadline)) || fail "the field holds '$text', not '$2'"
    sleep 0.1
  done
}
