#!/usr/bin/env bash
# The print entries end to end: the real program under a private X server
# prints through a private CUPS scheduler, each job is kept as the PDF Qt
# made, rasterised at 254 dpi (one pixel is 0.1 mm) and measured.
#
# The page is four flat colours, one per quarter, so that the picture's
# rectangle, its scale, its orientation and its colours can be read off the
# raster. Two queues with different sheets and printable areas show that the
# picture starts at the printable area's corner and is cut at its far edges,
# never shrunk; the switch between them, while the program runs, shows that
# each print asks CUPS for the default again.
#
# Usage: print_pages.sh POMURINO
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/cups.sh"

readonly kTopLeft=192,32,32 kTopRight=32,160,64 kBottomLeft=32,64,192 kBottomRight=224,192,0
readonly kTolerance=3  # tenths of a millimetre
readonly kJobName=rivuv

# The queues, sheet and printable margins in 0.1 mm: width height left top
# right bottom.
#  plain: no driver. Qt then keeps its own A4 with margins of 10 pt
#    (35.3 tenths) on every side, so an A4 picture starting 3.5 mm in runs
#    past the printable area on the right and at the bottom.
#  margins: a PPD whose default sheet is US Letter with margins of 5, 8, 12
#    and 15 mm. Qt rounds the margins to whole points (up to 0.18 mm).
declare -A kGeometry=(
  [plain]="2100 2970 35 35 35 35"
  [margins]="2159 2794 50 80 120 150"
)

write_margins_ppd() {
  cat >"$1" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "MARGINS.PPD"
*Manufacturer: "Pomurino Tests"
*Product: "(Margins)"
*ModelName: "Margins"
*ShortNickName: "Margins"
*NickName: "Margins"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*% The job goes to the backend as the PDF Qt made, through no filter.
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595.28 841.89]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595.28 841.89]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "14.17 42.52 577.98 769.32"
*ImageableArea A4/A4: "14.17 42.52 561.26 819.21"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595.28 841.89"
EOF
}

near() { (($1 - $2 <= kTolerance && $2 - $1 <= kTolerance)); }
# near_point X Y EXPECTED_X EXPECTED_Y
near_point() { near "$1" "$3" && near "$2" "$4"; }

# same_colour R,G,B R,G,B: each component within 2.
same_colour() {
  local a b i
  IFS=, read -ra a <<<"$1"
  IFS=, read -ra b <<<"$2"
  for i in 0 1 2; do ((a[i] - b[i] <= 2 && b[i] - a[i] <= 2)) || return 1; done
}

raster_pixel() {
  convert "$raster" -crop "1x1+$1+$2" +repage -depth 8 txt:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1,\2,\3/p'
}

# colour_switch CROP FROM TO: where, along a one-pixel line of the raster,
# the colour FROM gives way to TO: the first pixel that is not white and is
# nearer to TO.
colour_switch() {
  convert "$raster" -crop "$1" +repage -depth 8 txt:- |
    awk -F'[(),: ]+' -v from="$2" -v to="$3" '
      function distance(colour, c) {
        split(colour, c, ",")
        return ($3 - c[1]) ^ 2 + ($4 - c[2]) ^ 2 + ($5 - c[3]) ^ 2
      }
      BEGIN { at = -1 }
      /^#/ { next }
      $3 > 240 && $4 > 240 && $5 > 240 { next }
      at < 0 && distance(to) < distance(from) { at = $1 + $2 }
      END { print at }'
}

# check_job FILE QUEUE WIDTH HEIGHT WHAT: the kept job prints the page at
# WIDTH x HEIGHT tenths of a millimetre from the printable area's corner of
# the queue's sheet, cut at the printable area.
check_job() {
  local file=$1 queue=$2 width=$3 height=$4 what=$5
  local sheet_w sheet_h left top right bottom
  read -r sheet_w sheet_h left top right bottom <<<"${kGeometry[$queue]}"

  [[ $(cat "${file%.data}.title") == "$kJobName" ]] ||
    fail "$what: the job is named '$(cat "${file%.data}.title")'"

  # The page goes into the PDF as the program's own 640 x 960 pixels, in
  # colour, unsmoothed and losslessly; the PDF scales it.
  local images
  images=$(pdfimages -list "$file" | tail -n +3 | awk '{print $3, $4, $5, $6, $9, $10}')
  [[ $images == "image 640 960 rgb image no" ]] || fail "$what: the PDF holds the images '$images'"

  raster=$work/raster.ppm
  pdftoppm -r 254 -singlefile "$file" "${raster%.ppm}" || fail "$what: pdftoppm failed"
  local page_w page_h
  read -r page_w page_h <<<"$(identify -format '%w %h' "$raster")"
  near_point "$page_w" "$page_h" "$sheet_w" "$sheet_h" ||
    fail "$what: the sheet is $page_w x $page_h, not $sheet_w x $sheet_h"

  # What the printable area leaves of the picture.
  local shown_w=$((width < sheet_w - left - right ? width : sheet_w - left - right))
  local shown_h=$((height < sheet_h - top - bottom ? height : sheet_h - top - bottom))

  local box x y w h
  box=$(convert "$raster" -fuzz 10% -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "$what: nothing printed ($box)"
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  near_point "$x" "$y" "$left" "$top" ||
    fail "$what: the picture starts at $x,$y, not at the printable area's corner $left,$top"
  near_point "$w" "$h" "$shown_w" "$shown_h" ||
    fail "$what: the picture is $w x $h, not $shown_w x $shown_h"

  # The quarters meet half the requested size in: the picture keeps its
  # scale where the printable area cuts it.
  local split_x split_y
  split_x=$(colour_switch "${page_w}x1+0+$((top + height / 4))" "$kTopLeft" "$kTopRight")
  split_y=$(colour_switch "1x${page_h}+$((left + width / 4))+0" "$kTopLeft" "$kBottomLeft")
  near_point "$split_x" "$split_y" $((left + width / 2)) $((top + height / 2)) ||
    fail "$what: the quarters meet at $split_x,$split_y, not $((left + width / 2)),$((top + height / 2))"

  local row qx qy colour where got
  for row in "1 1 $kTopLeft top left" "3 1 $kTopRight top right" \
    "1 3 $kBottomLeft bottom left" "3 3 $kBottomRight bottom right"; do
    read -r qx qy colour where <<<"$row"
    got=$(raster_pixel $((left + qx * width / 4)) $((top + qy * height / 4)))
    same_colour "$got" "$colour" || fail "$what: the $where quarter is ($got), not ($colour)"
  done

  echo "$what: sheet $page_w x $page_h; picture $w x $h at +$x+$y of $width x $height;" \
    "quarters meet at $split_x,$split_y"
}

# --- The scheduler, the queues and the page --------------------------------

start_cups
write_margins_ppd "$work/margins.ppd"
add_queue plain -m raw
add_queue margins -P "$work/margins.ppd"

convert -size 32x48 "xc:rgb($kTopLeft)" "xc:rgb($kTopRight)" +append \
  \( -size 32x48 "xc:rgb($kBottomLeft)" "xc:rgb($kBottomRight)" +append \) -append \
  BMP3:"$work/page.bmp"

start_display
start_program printing
pid=$started
await_window "$pid" "$kMainTitle" "the main window"
main=$window
wait_until "the menu screen" 30 menu_drawn "$main"

# カレンダーを読み込む: the four colours become the page.
click_entry "$main" 7
await_window "$pid" '^カレンダーの読込$' "the open dialog"
focus "$window"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$work/page.bmp"
xdotool key Return
wait_until "the open dialog to close" 30 has_no_window "$pid" '^カレンダーの読込$'
preview_shows_page() { [[ $(pixel_of "$main" 300 40) == "$kTopLeft" ]]; }
wait_until "the page in the preview" 30 preview_shows_page

# newest_job QUEUE: the path of the queue's latest job.
newest_job() {
  local files=("$cups_dir/jobs/$1"/job-*.data)
  printf '%s\n' "${files[@]}" | sort -V | tail -n1
}
more_jobs() { (($(job_count "$1") > $2)); }

# confirm_print ENTRY TITLE: chooses a print entry and answers OK to its
# question.
confirm_print() {
  click_entry "$main" "$1"
  await_window "$pid" "^$2\$" "the question '$2'"
  focus "$window"
  xdotool key Return
}

# Entry, the question's title, the printed size in 0.1 mm, the queue.
cases=(
  "3 ハガキサイズで印刷 1009 1484 plain"
  "4 Ｂ５用紙で印刷 1820 2570 plain"
  "5 Ａ４用紙で印刷 2100 2970 plain"
  "5 Ａ４用紙で印刷 2100 2970 margins"
)
for row in "${cases[@]}"; do
  read -r entry title width height queue <<<"$row"
  lpadmin -d "$queue"
  before=$(job_count "$queue")
  confirm_print "$entry" "$title"
  wait_until "the job of '$title' on $queue" 30 more_jobs "$queue" "$before"
  check_job "$(newest_job "$queue")" "$queue" "$width" "$height" "$title on $queue"
done

# --- No default printer ------------------------------------------------------

# Removing the default queue leaves a queue but no default: the program must
# not take the other one. Retry after a default is back prints.
lpadmin -x margins
[[ $(LC_ALL=C lpstat -d 2>&1) == *"no system default"* ]] || fail "a default is left: $(lpstat -d 2>&1)"
plain_jobs=$(job_count plain)
confirm_print 3 ハガキサイズで印刷
await_window "$pid" '^プリンタのエラー発生$' "the printer error box"
(($(job_count plain) == plain_jobs)) || fail "a job reached plain, which is not the default"
lpadmin -d plain
focus "$window"
xdotool key Return
wait_until "the job after retrying" 30 more_jobs plain "$plain_jobs"
wait_until "the error box to close" 30 has_no_window "$pid" '^プリンタのエラー発生$'
check_job "$(newest_job plain)" plain 1009 1484 "ハガキサイズで印刷 after retrying"

# With no printer at all, cancelling the error box ends the program.
lpadmin -x plain
confirm_print 4 Ｂ５用紙で印刷
await_window "$pid" '^プリンタのエラー発生$' "the printer error box"
focus "$window"
xdotool key Escape
await_exit "$pid"
[[ $exit_code == 0 ]] || fail "after cancelling the printer error, the program exited with $exit_code"

echo "PASS"
