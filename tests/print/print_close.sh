#!/usr/bin/env bash
# The window while a page with a camera's photo prints through a real
# scheduler: it keeps answering, and a close request ends the program at
# once, with exit code 0 and no temporary file left.
# Usage: print_close.sh POMURINO X_HELPER
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/cups.sh"

# A colour A4 printer that takes PDF as it is.
ppd=$work/a4.ppd
cat >"$ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "A4.PPD"
*Manufacturer: "Pomurino Tests"
*Product: "(a4)"
*ModelName: "a4"
*ShortNickName: "a4"
*NickName: "a4"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595.276 841.890]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4: "<</PageSize[595.276 841.890]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*DefaultPaperDimension: A4
*ImageableArea A4: "14.173 14.173 581.102 827.717"
*PaperDimension A4: "595.276 841.890"
PPD

start_cups
add_queue generic -P "$ppd"
lpadmin -d generic
# A photo of 24 megapixels, drawn from its own pixels at the printer's
# resolution.
convert -size 1500x1000 xc:gray -seed 5 +noise Random -resize 6000x4000 -quality 90 \
  "$work/camera.jpg"

start_display
start_program printing
pid=$started
await_window "$pid" "$kMainTitle" "the main window"
main=$window
wait_until "the menu screen" 30 menu_drawn "$main"
click_entry "$main" 1
await_window "$pid" '^写真を呼び出す$' "the photo dialog"
focus "$window"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$work/camera.jpg"
xdotool key Return
wait_until "the photo dialog to close" 30 has_no_window "$pid" '^写真を呼び出す$'
preview_has_photo() { [[ $(pixel_of "$main" 400 120) != 255,255,255 ]]; }
wait_until "the photo in the preview" 30 preview_has_photo
await_menu "$main"

# confirm_a4: chooses "Ａ４用紙で印刷" and answers OK to its question (and to
# the notice of another sheet, should the queue want one).
confirm_a4() {
  click_entry "$main" 5
  await_window "$pid" '^Ａ４用紙で印刷$' "the question of the A4 print"
  focus "$window"
  xdotool key Return
  wait_until "the question to close" 20 has_no_window "$pid" '^Ａ４用紙で印刷$'
}

before=$(job_count generic)
confirm_a4
longest=$("$X_HELPER" ping "$main" 1500) || fail "the window did not answer during the print"
echo "longest wait for the window's answer during the print: $longest ms"
((longest < 500)) || fail "the window did not answer for $longest ms during the print"
more_jobs() { (($(job_count generic) > before)); }
wait_until "the job on the queue" 60 more_jobs
await_menu "$main"

confirm_a4
started_at=$(date +%s%N)
"$X_HELPER" close "$main"
await_exit "$pid" 10
ended_ms=$((($(date +%s%N) - started_at) / 1000000))
echo "after the close request during the print the program ended in $ended_ms ms"
[[ $exit_code == 0 ]] || fail "closed during the print, the program exited with $exit_code"
((ended_ms < 600)) || fail "the program took $ended_ms ms to end after the close request"
leftover=$(find "$HOME" "$XDG_CACHE_HOME" -newer "$work/camera.jpg" -type f \
  ! -name 'work[0-9][0-9]' ! -name font ! -name 'pomurino-instance-*' -print)
[[ -z $leftover ]] || fail "files were left behind: $leftover"

echo "PASS"
