#!/usr/bin/env bash
# The host's message boxes and file dialog on X under openbox, where the
# window manager draws the captions: every caption and line has its room,
# and the file dialog opens at its size within the screen.
# Usage: dialogs_under_openbox.sh QT_HOST_TEST
source "$(dirname "$0")/lib.sh"

start_display
start_window_manager
QT_QPA_PLATFORM=xcb "$POMURINO" \
  --gtest_filter='QtHostMessageBox.ShowsCaption*:QtHostMessageBox.WrapsLongPaths*:QtHostMessageBox.Waits*:QtHostFileDialog.OpensRoomy*' \
  >"$work/dialogs.out" 2>&1 || { cat "$work/dialogs.out"; fail "the dialogs do not fit under openbox"; }
cat "$work/dialogs.out"
echo "PASS"
