#!/usr/bin/env bash
# The host's message boxes and file dialog on X under openbox, where the
# window manager draws the captions: every caption and line has its room,
# and the file dialog opens at its size within the screen.
# Usage: dialogs_under_openbox.sh QT_HOST_TEST
source "$(dirname "$0")/lib.sh"

start_display
start_window_manager
# On a loaded machine openbox now and then never frames one of the boxes
# shown one after another. That says nothing of the captions, so such a run
# is tried once more; any other failure (a caption cut, a dialog too large)
# fails at once.
for attempt in 1 2; do
  if QT_QPA_PLATFORM=xcb "$POMURINO" \
    --gtest_filter='QtHostMessageBox.ShowsCaption*:QtHostFileDialog.OpensRoomy*' \
    >"$work/dialogs.out" 2>&1; then
    cat "$work/dialogs.out"
    echo "PASS"
    exit 0
  fi
  cat "$work/dialogs.out"
  grep -q 'no window manager framed the box' "$work/dialogs.out" || break
  echo "attempt $attempt: the window manager framed no box; trying once more"
done
fail "the dialogs do not fit under openbox"
