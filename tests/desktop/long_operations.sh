#!/usr/bin/env bash
# While a long command works (a 12-megapixel HEIC photo decoded and written
# to the work file), the window keeps answering, and a close request ends
# the program at once, with exit code 0, no work file half written and no
# temporary file left.
# Usage: long_operations.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

start_display
photo=$work/phone.heic
# Grain as a camera's, so that the file is as large as a phone's and takes
# as long to decode.
convert -size 1000x750 xc:gray -seed 3 +noise Random -resize 4000x3000 "$work/phone.png"
heif-enc -q 80 "$work/phone.png" -o "$photo" >/dev/null
rm "$work/phone.png"

# choose_photo: picks $photo in the photo dialog; returns as the dialog
# closes and the load starts.
choose_photo() {
  click_at "$main" 100 "$(entry_spot_y 1)"
  await_window "$pid" '^写真を呼び出す$' "the photo dialog"
  focus "$window"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "$photo"
  xdotool key Return
  wait_until "the photo dialog to close" 20 has_no_window "$pid" '^写真を呼び出す$'
}

# preview_has_photo: some pixel of the preview area is not white.
preview_has_photo() {
  local brightest
  shot "$main"
  brightest=$(convert "$work/shot.ppm" -crop 257x193+290+30 +repage -negate -format '%[max]' info:)
  [[ $brightest != 0 ]]
}

start_menu answering
choose_photo
# Questions one after the other through the load: the longest wait for an
# answer. A window served by the thread that decodes waits for the decode.
longest=$("$X_HELPER" ping "$main" 1500) || fail "the window did not answer during the load"
echo "longest wait for the window's answer during the load: $longest ms"
((longest < 500)) || fail "the window did not answer for $longest ms during the load"
wait_until "the photo in the preview area" 30 preview_has_photo

# A close request as the load starts.
choose_photo
started_at=$(date +%s%N)
"$X_HELPER" close "$main"
await_exit "$pid" 10
ended_ms=$((($(date +%s%N) - started_at) / 1000000))
echo "after the close request during the load the program ended in $ended_ms ms"
[[ $exit_code == 0 ]] || fail "closed during the load, the program exited with $exit_code"
# Generous: the decode alone takes a second, which a close must not wait for.
((ended_ms < 600)) || fail "the program took $ended_ms ms to end after the close request"

# The work file, if any, is whole: a bitmap of the photo's size.
shopt -s nullglob
for file in "$XDG_CACHE_HOME"/pomurino/*; do
  case ${file##*/} in
    work[0-9][0-9])
      size=$(identify -format '%wx%h' "bmp:$file" 2>/dev/null) || fail "the work file ${file##*/} is not whole"
      [[ $size == 4000x3000 ]] || fail "the work file ${file##*/} holds $size"
      ;;
    font | pomurino-instance-*) ;;
    *) fail "a file was left in the private folder: ${file##*/}" ;;
  esac
done
leftover=$(find "$HOME" "$work" -maxdepth 1 -newer "$photo" -name '*.tmp*' -print)
[[ -z $leftover ]] || fail "temporary files were left: $leftover"

echo "PASS"
