#!/usr/bin/env bash
# Started where there is no display, the window program says so in one line
# that points to pomurino-batch, and exits 1 without touching any file; Qt
# would abort with its advice to reinstall the application.
# Usage: no_display.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

mkdir -p "$work/home" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM XDG_SESSION_TYPE

# A display number nobody serves.
free_display=7391
while [[ -e /tmp/.X11-unix/X$free_display ]]; do free_display=$((free_display + 1)); done

# case: DISPLAY WAYLAND_DISPLAY WORDS (what the line must name)
cases=(
  "unset|unset|DISPLAY unset"
  "unset|wayland-9|no X display or Wayland socket"
  ":$free_display|unset|:$free_display"
)
for row in "${cases[@]}"; do
  IFS='|' read -r x wayland words <<<"$row"
  (
    if [[ $x == unset ]]; then unset DISPLAY; else export DISPLAY=$x; fi
    if [[ $wayland == unset ]]; then unset WAYLAND_DISPLAY; else export WAYLAND_DISPLAY=$wayland; fi
    exec "$POMURINO" >"$work/out" 2>"$work/err"
  ) && code=0 || code=$?
  what="DISPLAY $x, WAYLAND_DISPLAY $wayland"
  [[ $code == 1 ]] || fail "with $what the program exited with $code: $(cat "$work/err")"
  [[ $(wc -l <"$work/err") == 1 ]] || fail "with $what it wrote more than one line: $(cat "$work/err")"
  grep -q -- "$words" "$work/err" || fail "with $what the line does not name '$words': $(cat "$work/err")"
  grep -q pomurino-batch "$work/err" || fail "with $what the line does not point to pomurino-batch"
  [[ ! -s $work/out ]] || fail "with $what it wrote to standard output: $(cat "$work/out")"
  [[ -z $(find "$work/home" "$work/cache" "$work/runtime" -mindepth 1 -print -quit) ]] ||
    fail "with $what it left files: $(find "$work/home" "$work/cache" "$work/runtime" -mindepth 1)"
done

echo "PASS"
