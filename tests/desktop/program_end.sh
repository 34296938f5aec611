#!/usr/bin/env bash
# The ways the program ends, all with exit code 0: the close box, the menu's
# "おわり", and a second start of the same executable while one runs. A copy
# under another file name is another program and runs beside it.
# Usage: program_end.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

start_display

# The close box, as a window manager reports it.
start_menu close-box
"$X_HELPER" close "$main"
await_exit "$pid"
[[ $exit_code == 0 ]] || fail "closed by its close box, the program exited with $exit_code"

# おわり, with no work file ever written: no message, nothing left behind.
start_menu menu-end
click_at "$main" 100 "$(entry_spot_y 8)"
await_exit "$pid"
[[ $exit_code == 0 ]] || fail "ended through おわり, the program exited with $exit_code"
[[ ! -s $work/menu-end.err ]] || fail "おわり printed: $(cat "$work/menu-end.err")"
[[ -z $(find "$XDG_CACHE_HOME" -name 'work*' -print -quit 2>/dev/null) ]] ||
  fail "a work file was left in $XDG_CACHE_HOME"

# A second start of the same executable ends at once; the first one stays.
start_menu first
first=$pid
start_program second
await_exit "$started"
[[ $exit_code == 0 ]] || fail "the second start exited with $exit_code"
running "$first" || fail "the first program ended when the second one started"

# A start without XDG_RUNTIME_DIR (or with another one) meets the same lock:
# it ends at once and leaves the first one's work file alone.
mkdir -p "$XDG_CACHE_HOME/pomurino"
echo "the first one's page" >"$XDG_CACHE_HOME/pomurino/work07"
for runtime in unset "$work/other-runtime"; do
  if [[ $runtime == unset ]]; then
    (unset XDG_RUNTIME_DIR && start_program "second-$runtime" && wait "$started") &
  else
    mkdir -p -m 0700 "$runtime"
    (XDG_RUNTIME_DIR=$runtime start_program "second-other" && wait "$started") &
  fi
  await_exit $!
  [[ $exit_code == 0 ]] || fail "a second start (XDG_RUNTIME_DIR $runtime) exited with $exit_code"
  running "$first" || fail "the first program ended when a second one started ($runtime)"
  [[ -f $XDG_CACHE_HOME/pomurino/work07 ]] ||
    fail "a second start (XDG_RUNTIME_DIR $runtime) removed the first one's work file"
done

# A copy under another name has a lock of its own.
cp "$POMURINO" "$work/pomurino-copy"
start_menu copy "$work/pomurino-copy"
running "$pid" || fail "the copy ended"
running "$first" || fail "the first program ended when the copy started"

echo "PASS"
