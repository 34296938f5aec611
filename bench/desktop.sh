# shellcheck shell=bash
# Shared by the desktop benchmarks: a private Xvfb, the built program started
# on it with a home and caches of its own, bounded waits and CPU counts.
# Source it with the program's path as $1; it sets program, work, DISPLAY,
# program_pid, xvfb_pid and window.
set -euo pipefail

program=${1:?usage: $0 PATH/TO/pomurino}
[[ -x $program ]] || {
  echo "not an executable: $program" >&2
  exit 2
}

work=$(mktemp -d)
xvfb_pid=
program_pid=
window=
cleanup() {
  local pid
  for pid in $program_pid $xvfb_pid; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# until_true SECONDS COMMAND...: polls COMMAND every 10 ms; gives up after
# SECONDS.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "gave up waiting for: $*" >&2
      exit 1
    fi
    sleep 0.01
  done
}

display_ready() { [[ $(cat "$work/display-number") =~ ^[0-9]+$ ]]; }

start_xvfb() {
  : >"$work/display-number"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display-number" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  until_true 20 display_ready
  DISPLAY=":$(cat "$work/display-number")"
  export DISPLAY
  mkdir -p "$work/home" "$work/cache" "$work/runtime"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
  export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  unset XDG_CONFIG_HOME XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS QT_SCALE_FACTOR
}

mapped() {
  window=$(xdotool search --all --onlyvisible --pid "$program_pid" --name '' 2>/dev/null |
    head -n1)
  [[ -n $window ]]
}

titled() {
  [[ $(xdotool getwindowname "$window" 2>/dev/null) == "ポムリノ ﾊﾞｰｼﾞｮﾝ2004.01.02"* ]]
}

start_program() {
  "$program" >"$work/program.out" 2>"$work/program.err" &
  program_pid=$!
}

# The scheduler's own count of a process's CPU time, in ns, summed over its
# threads: finer than the clock ticks of /proc/PID/stat.
cpu_ns() {
  local task total=0 run
  for task in /proc/"$1"/task/*/schedstat; do
    read -r run _ <"$task" && total=$((total + run))
  done
  echo "$total"
}
