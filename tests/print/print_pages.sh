#!/usr/bin/env bash
# The print entries end to end: the real program under a private X server
# prints through a private CUPS scheduler, each job is kept with its options
# as the PDF the program made, rasterised at 254 dpi (one pixel is 0.1 mm) and
# measured.
#
# The page is four flat colours, one per quarter, so that the picture's
# rectangle, its scale, its orientation and its colours can be read off the
# raster. Each queue of the table is printed on with each paper: the job must
# ask for that paper where the queue has it (else the queue's default sheet
# is used), ask for colour, and put the picture at the printable area's
# corner of the sheet used, at the paper's size or, where that does not fit,
# reduced by one factor until it does, with nothing cut.
#
# Usage: print_pages.sh POMURINO POMURINO_BATCH
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/cups.sh"
readonly batch=$2

# Millimetres, points and tenths are written and read with a decimal point
# whatever the locale the test runs in (mawk follows LC_NUMERIC: under
# tr_TR.UTF-8 it would write "283,465" into the PPD).
awk() { LC_ALL=C command awk "$@"; }

readonly kTopLeft=192,32,32 kTopRight=32,160,64 kBottomLeft=32,64,192 kBottomRight=224,192,0
readonly kTolerance=3  # tenths of a millimetre
readonly kJobName=rivuv

# The queues: default sheet, default colour mode, then each sheet the PPD
# lists as NAME:width:length:left:top:right:bottom in mm.
declare -A kQueues=(
  [fullpage]="A4 RGB A4:210:297:0:0:0:0 B5:182:257:0:0:0:0 Postcard:100:148:0:0:0:0"
  [margins]="A4 RGB A4:210:297:6.35:12.7:6.35:12.7 Letter:215.9:279.4:6.35:12.7:6.35:12.7"
  [japanese]="B5 RGB Postcard:100:148:3:5:3:5 B5:182:257:3:5:3:5"
  [grey]="Letter Gray Letter:215.9:279.4:4.23:4.23:4.23:4.23 A4:210:297:4.23:4.23:4.23:4.23"
  [quality]="A4 RGB A4:210:297:3:3:3:3"
)
readonly kQueueOrder=(fullpage margins japanese grey quality)
# The resolution each queue's PPD names as its default ("" for none), and the
# one a composed page is drawn at there: the PPD's, at most 600 dpi, 300 dpi
# where it names none.
declare -A kResolutions=([fullpage]=600 [margins]=1200 [japanese]=360 [grey]="" [quality]="")
declare -A kDrawnAt=([fullpage]=600 [margins]=600 [japanese]=360 [grey]=300 [quality]=600)
# A PPD that chooses the resolution by print quality, as hpcups' OutputMode
# does: the default quality's.
declare -A kOutputModes=([quality]=600)

# Menu entry, question title, the PPD's name for the paper, the picture's
# size in 0.1 mm.
readonly kPapers=(
  "3 ハガキサイズで印刷 Postcard 1009 1484"
  "4 Ｂ５用紙で印刷 B5 1820 2570"
  "5 Ａ４用紙で印刷 A4 2100 2970"
)

# sheets QUEUE: the queue's sheets, one a line.
sheets() {
  local default colour sizes
  read -r default colour sizes <<<"${kQueues[$1]}"
  tr ' ' '\n' <<<"$sizes"
}

# write_ppd FILE QUEUE: a PPD for one row of kQueues. The job goes to the
# backend as the PDF the program made, through no filter.
write_ppd() {
  local file=$1 default colour _
  read -r default colour _ <<<"${kQueues[$2]}"
  {
    cat <<EOF
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "$2.PPD"
*Manufacturer: "Pomurino Tests"
*Product: "($2)"
*ModelName: "$2"
*ShortNickName: "$2"
*NickName: "$2"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: $colour
*ColorModel Gray/Grayscale: "<</cupsColorSpace 0>>setpagedevice"
*ColorModel RGB/Color: "<</cupsColorSpace 1>>setpagedevice"
*CloseUI: *ColorModel
EOF
    local resolution=${kResolutions[$2]}
    if [[ -n $resolution ]]; then
      echo "*OpenUI *Resolution: PickOne"
      echo "*OrderDependency: 10 AnySetup *Resolution"
      echo "*DefaultResolution: ${resolution}dpi"
      echo "*Resolution ${resolution}dpi: \"<</HWResolution[$resolution $resolution]>>setpagedevice\""
      echo "*CloseUI: *Resolution"
    fi
    local quality=${kOutputModes[$2]:-}
    if [[ -n $quality ]]; then
      echo "*OpenUI *OutputMode/Print Quality: PickOne"
      echo "*OrderDependency: 10 AnySetup *OutputMode"
      echo "*DefaultOutputMode: Normal"
      echo "*OutputMode Draft/Draft: \"<</HWResolution[300 300]>>setpagedevice\""
      echo "*OutputMode Normal/Normal: \"<</HWResolution[$quality $quality]>>setpagedevice\""
      echo "*CloseUI: *OutputMode"
    fi
    # Points from millimetres; PPD areas count from the bottom-left corner.
    local keyword
    for keyword in PageSize PageRegion; do
      echo "*OpenUI *$keyword: PickOne"
      echo "*OrderDependency: 10 AnySetup *$keyword"
      echo "*Default$keyword: $default"
      sheets "$2" | awk -F: -v k="$keyword" '{
        printf "*%s %s: \"<</PageSize[%.3f %.3f]>>setpagedevice\"\n", k, $1, $2 * 72 / 25.4, $3 * 72 / 25.4 }'
      echo "*CloseUI: *$keyword"
    done
    echo "*DefaultImageableArea: $default"
    echo "*DefaultPaperDimension: $default"
    sheets "$2" | awk -F: '{
      p = 72 / 25.4
      printf "*ImageableArea %s: \"%.3f %.3f %.3f %.3f\"\n", $1, $4 * p, $7 * p, ($2 - $6) * p, ($3 - $5) * p
      printf "*PaperDimension %s: \"%.3f %.3f\"\n", $1, $2 * p, $3 * p }'
  } >"$file"
}

# sheet_for QUEUE PAPER: "NAME width length left top right bottom" in 0.1 mm
# of the sheet a job for PAPER lands on: the paper where the queue lists it,
# else its A4, else its B5, else the queue's default.
sheet_for() {
  local default _ entry
  read -r default _ <<<"${kQueues[$1]}"
  entry=$(sheets "$1" | grep "^$2:") || entry=$(sheets "$1" | grep "^A4:") ||
    entry=$(sheets "$1" | grep "^B5:") || entry=$(sheets "$1" | grep "^$default:")
  awk -F: '{ printf "%s %d %d %d %d %d %d\n", $1, $2 * 10 + 0.5, $3 * 10 + 0.5, $4 * 10 + 0.5,
    $5 * 10 + 0.5, $6 * 10 + 0.5, $7 * 10 + 0.5 }' <<<"$entry"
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

# check_job FILE QUEUE PAPER WIDTH HEIGHT WHAT: the kept job asks for the
# paper (where the queue has it) and for colour, and prints the page at WIDTH
# x HEIGHT tenths of a millimetre from the printable area's corner, or
# reduced by one factor to fit it.
check_job() {
  local file=$1 queue=$2 paper=$3 width=$4 height=$5 what=$6
  local sheet sheet_w sheet_h left top right bottom
  read -r sheet sheet_w sheet_h left top right bottom <<<"$(sheet_for "$queue" "$paper")"

  [[ $(cat "${file%.data}.title") == "$kJobName" ]] ||
    fail "$what: the job is named '$(cat "${file%.data}.title")'"
  local options
  options=$(cat "${file%.data}.options")
  [[ " $options " == *" print-color-mode=color "* ]] ||
    fail "$what: the job does not ask for colour: $options"
  [[ " $options " == *" PageSize=$sheet "* ]] || fail "$what: the job does not ask for $sheet: $options"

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

  # One factor for both directions, so that the whole picture fits.
  local expected_w expected_h
  read -r expected_w expected_h <<<"$(awk -v w="$width" -v h="$height" \
    -v aw=$((sheet_w - left - right)) -v ah=$((sheet_h - top - bottom)) 'BEGIN {
      f = 1; if (w > aw) f = aw / w; if (h > ah && ah / h < f) f = ah / h
      printf "%d %d\n", w * f + 0.5, h * f + 0.5 }')"

  local box x y w h
  box=$(convert "$raster" -fuzz 10% -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "$what: nothing printed ($box)"
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  near_point "$x" "$y" "$left" "$top" ||
    fail "$what: the picture starts at $x,$y, not at the printable area's corner $left,$top"
  near_point "$w" "$h" "$expected_w" "$expected_h" ||
    fail "$what: the picture is $w x $h, not $expected_w x $expected_h"

  # Each quarter where it belongs, the bottom-right one up to the picture's
  # far corner: nothing of the page is cut.
  local row qx qy colour where got
  for row in "1 1 $kTopLeft top left quarter" "3 1 $kTopRight top right quarter" \
    "1 3 $kBottomLeft bottom left quarter" "3 3 $kBottomRight bottom right quarter" \
    "4 4 $kBottomRight far corner"; do
    read -r qx qy colour where <<<"$row"
    got=$(raster_pixel $((x + qx * w / 4 - qx / 4 * 5)) $((y + qy * h / 4 - qy / 4 * 5)))
    same_colour "$got" "$colour" || fail "$what: the $where is ($got), not ($colour)"
  done

  printf '%s: sheet %s %d x %d, picture %d x %d at +%d+%d (0.1 mm; asked %d x %d)\n' \
    "$what" "$sheet" "$page_w" "$page_h" "$w" "$h" "$x" "$y" "$width" "$height"
}

# check_composed_job FILE DPI WHAT: the kept job holds a page drawn at DPI:
# the photo one image at that resolution, the calendar as text in the
# embedded IPAGothic.
check_composed_job() {
  local file=$1 dpi=$2 what=$3 images fonts
  images=$(LC_ALL=C pdfimages -list "$file" | tail -n +3 | awk '{print $3, $13, $14}')
  [[ $(wc -l <<<"$images") == 1 ]] || fail "$what: the PDF holds the images '$images'"
  local type x_ppi y_ppi
  read -r type x_ppi y_ppi <<<"$images"
  [[ $type == image ]] && ((x_ppi - dpi <= 1 && dpi - x_ppi <= 1 && y_ppi - dpi <= 1 &&
    dpi - y_ppi <= 1)) || fail "$what: the photo is at $x_ppi x $y_ppi ppi, not $dpi"
  fonts=$(LC_ALL=C pdffonts "$file")
  grep -q '+IPAGothic .* yes yes yes' <<<"$fonts" || fail "$what: the fonts are $fonts"
  LC_ALL=C pdftotext "$file" - | grep -q '２０２７年５月' || fail "$what: no month's heading as text"
  # A transparency group makes PostScript filters flatten the page.
  ! grep -aq -e '/Group' -e '/Transparency' "$file" || fail "$what: the page has a transparency group"
  LC_ALL=C pdfimages -list "$file" | tail -n +3 | grep -q ' jpeg ' || fail "$what: the photo is not JPEG"
  printf '%s: photo at %s x %s ppi as JPEG, calendar in IPAGothic, no transparency\n' "$what" "$x_ppi" "$y_ppi"
}

# --- The scheduler, the queues and the page --------------------------------

start_cups
for queue in "${kQueueOrder[@]}"; do
  write_ppd "$work/$queue.ppd" "$queue"
  add_queue "$queue" -P "$work/$queue.ppd"
done
# A queue that takes no jobs until it is told to (cupsaccept).
add_queue refusing -P "$work/fullpage.ppd"
cupsreject refusing || fail "cupsreject failed"

convert -size 32x48 "xc:rgb($kTopLeft)" "xc:rgb($kTopRight)" +append \
  \( -size 32x48 "xc:rgb($kBottomLeft)" "xc:rgb($kBottomRight)" +append \) -append \
  BMP3:"$work/page.bmp"

# カレンダーを読み込む: the four colours become the page.
open_page_in_window "$work/page.bmp"
[[ $(pixel_of "$main" 300 40) == "$kTopLeft" ]] || fail "the preview does not show the page"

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

for queue in "${kQueueOrder[@]}"; do
  lpadmin -d "$queue"
  for row in "${kPapers[@]}"; do
    read -r entry title paper width height <<<"$row"
    before=$(job_count "$queue")
    confirm_print "$entry" "$title"
    # A queue without the paper: a notice names the sheet used instead.
    read -r sheet _ <<<"$(sheet_for "$queue" "$paper")"
    if [[ $sheet != "$paper" ]]; then
      await_window "$pid" '^用紙の確認$' "the notice of the sheet used for '$title' on $queue"
      focus "$window"
      xdotool key Return
    fi
    wait_until "the job of '$title' on $queue" 30 more_jobs "$queue" "$before"
    check_job "$(newest_job "$queue")" "$queue" "$paper" "$width" "$height" "$title on $queue"
  done
done

# --- The batch command: the same job through the same code ------------------

# The page loaded as in the window; no display is needed.
before=$(job_count margins)
lpadmin -d margins
XDG_CACHE_HOME=$work/cache DISPLAY= "$batch" --load "$work/page.bmp" --print A >"$work/batch.out" 2>&1 ||
  fail "pomurino-batch --print failed: $(cat "$work/batch.out")"
(($(job_count margins) == before + 1)) || fail "pomurino-batch --print left no job on margins"
check_job "$(newest_job margins)" margins A4 2100 2970 "pomurino-batch --print A on margins"

# A composed page, photo and calendar, is drawn anew at each queue's
# resolution on each paper.
convert -size 3000x2000 -seed 7 plasma:fractal "$work/photo.jpg"
for queue in "${kQueueOrder[@]}"; do
  lpadmin -d "$queue"
  for paper in H B A; do
    before=$(job_count "$queue")
    XDG_CACHE_HOME=$work/cache DISPLAY= "$batch" --photo "$work/photo.jpg" --year 2027 --month 5 \
      --print "$paper" >"$work/batch.out" 2>&1 ||
      fail "pomurino-batch --print $paper on $queue failed: $(cat "$work/batch.out")"
    (($(job_count "$queue") == before + 1)) || fail "pomurino-batch --print left no job on $queue"
    check_composed_job "$(newest_job "$queue")" "${kDrawnAt[$queue]}" \
      "a composed page on $paper on $queue"
  done
done

# A queue that refuses the job is a failure of the run.
lpadmin -d refusing
XDG_CACHE_HOME=$work/cache DISPLAY= "$batch" --load "$work/page.bmp" --print B >"$work/batch.out" 2>&1 &&
  fail "pomurino-batch --print succeeded on a refusing queue"
# The program's printer notice, in the batch's words (English under C.UTF-8).
grep -q '^pomurino-batch: printer error: ' "$work/batch.out" || fail "pomurino-batch said: $(cat "$work/batch.out")"

# --- A queue that refuses jobs ---------------------------------------------

# The program says so with its printer error box; once the queue takes jobs
# again, Retry prints the page.
lpadmin -d refusing
confirm_print 5 Ａ４用紙で印刷
await_window "$pid" '^プリンタのエラー発生$' "the printer error box for a refusing queue"
(($(job_count refusing) == 0)) || fail "a job reached the refusing queue"
cupsaccept refusing || fail "cupsaccept failed"
focus "$window"
xdotool key Return
wait_until "the job after retrying" 30 more_jobs refusing 0
wait_until "the error box to close" 30 has_no_window "$pid" '^プリンタのエラー発生$'
check_job "$(newest_job refusing)" fullpage A4 2100 2970 "Ａ４用紙で印刷 on refusing after retrying"
await_menu "$main"

# --- No default printer ------------------------------------------------------

# Removing the default queue leaves queues but no default: the program must
# not take another one. Retry after a default is back prints.
lpadmin -x refusing
[[ $(LC_ALL=C lpstat -d 2>&1) == *"no system default"* ]] || fail "a default is left: $(lpstat -d 2>&1)"
fullpage_jobs=$(job_count fullpage)
confirm_print 3 ハガキサイズで印刷
await_window "$pid" '^プリンタのエラー発生$' "the printer error box"
(($(job_count fullpage) == fullpage_jobs)) || fail "a job reached fullpage, which is not the default"
lpadmin -d fullpage
focus "$window"
xdotool key Return
wait_until "the job after retrying" 30 more_jobs fullpage "$fullpage_jobs"
wait_until "the error box to close" 30 has_no_window "$pid" '^プリンタのエラー発生$'
check_job "$(newest_job fullpage)" fullpage Postcard 1009 1484 "ハガキサイズで印刷 after retrying"
await_menu "$main"

# With no printer at all, cancelling the error box ends the program.
for queue in "${kQueueOrder[@]}"; do lpadmin -x "$queue"; done
confirm_print 4 Ｂ５用紙で印刷
await_window "$pid" '^プリンタのエラー発生$' "the printer error box"
focus "$window"
xdotool key Escape
await_exit "$pid"
[[ $exit_code == 0 ]] || fail "after cancelling the printer error, the program exited with $exit_code"

echo "PASS"
