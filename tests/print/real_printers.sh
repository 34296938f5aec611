#!/usr/bin/env bash
# Printing on printers we did not define: an IPP Everywhere printer
# (ippeveprinter) added as a driverless queue, and queues made from vendor
# PPDs of Gutenprint. The batch command prints the four-colour page on each
# paper through each; what the printer received is decoded (PWG raster from
# the driverless queue, CUPS raster before the vendor driver turns it into
# printer language) and measured: colour, sheet, picture size and corner.
#
# Usage: real_printers.sh POMURINO POMURINO_BATCH
#
# It needs root: avahi-daemon, which ippeveprinter cannot do without, runs
# only as root, and CUPS runs the vendor filters as its own user. Run by
# anyone else it says so and is skipped (exit 77); CI runs it as root.
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: avahi-daemon and CUPS's filter user need root"
  exit 77
fi
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/cups.sh"
readonly batch=$2
readonly decoder=$(dirname "$0")/raster_box.py
readonly kTolerance=0.6  # mm: a raster pixel at 300 dpi is 0.085 mm, at 360 dpi less
readonly kTopLeft=192,32,32 kTopRight=32,160,64 kBottomLeft=32,64,192 kBottomRight=224,192,0
extra_logs+=("$work/avahi.log" "$work/eve.log" "$work/bus.log")

# --- The IPP Everywhere printer ----------------------------------------------

# ippeveprinter announces itself over DNS-SD and will not start without it:
# a private message bus and mDNS daemon serve it.
bus_pid= avahi_pid= eve_pid=
stop_eve() {
  local pid
  for pid in $eve_pid $avahi_pid $bus_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  eve_pid= avahi_pid= bus_pid=
}
before_cleanup() {
  stop_cups
  stop_eve
}

start_bus() {
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork >"$work/bus.log" 2>&1 &
  bus_pid=$!
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus
  bus_ready() { [[ -S $work/bus ]]; }
  wait_until "the message bus" 10 bus_ready
  cat >"$work/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  # avahi-daemon keeps its pid file and socket in /run/avahi-daemon, where it
  # takes a pid file naming any live process (a pid reused since an earlier
  # run) for a daemon already running, and where the machine's own daemon
  # would be. It gets a /run of its own where the machine lets a mount
  # namespace be made (not in a chroot whose / is no mount); unshare and sh
  # exec, so that its pid is the one started here.
  local daemon=(avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits)
  if unshare --mount --propagation private -- true 2>/dev/null; then
    unshare --mount --propagation private -- sh -c \
      'mount -t tmpfs -o mode=0755 tmpfs /run && exec "$@"' sh "${daemon[@]}" >"$work/avahi.log" 2>&1 &
  else
    "${daemon[@]}" >"$work/avahi.log" 2>&1 &
  fi
  avahi_pid=$!
  avahi_ready() { grep -q 'Server startup complete' "$work/avahi.log"; }
  wait_until "the mDNS daemon" 10 avahi_ready
}

# Hagaki borderless only; B5 and A4 with 3 mm all round; monochrome unless
# asked otherwise.
write_eve_attributes() {
  local size width length margins entries=() sizes=()
  for size in "10000 14800 0" "18200 25700 300" "21000 29700 300"; do
    read -r width length margins <<<"$size"
    sizes+=("{ MEMBER integer x-dimension $width MEMBER integer y-dimension $length }")
    entries+=("{ MEMBER collection media-size { MEMBER integer x-dimension $width
    MEMBER integer y-dimension $length } MEMBER integer media-bottom-margin $margins
    MEMBER integer media-left-margin $margins MEMBER integer media-right-margin $margins
    MEMBER integer media-top-margin $margins }")
  done
  local IFS=,
  cat >"$1" <<CONF
ATTR mimeMediaType document-format-supported "application/octet-stream","image/pwg-raster"
ATTR mimeMediaType document-format-default "application/octet-stream"
ATTR keyword media-supported "jpn_hagaki_100x148mm","jis_b5_182x257mm","iso_a4_210x297mm"
ATTR keyword media-default "iso_a4_210x297mm"
ATTR keyword media-ready "iso_a4_210x297mm"
ATTR collection media-col-database ${entries[*]}
ATTR collection media-col-default ${entries[2]}
ATTR collection media-col-ready ${entries[*]}
ATTR collection media-size-supported ${sizes[*]}
ATTR integer media-bottom-margin-supported 0,300
ATTR integer media-left-margin-supported 0,300
ATTR integer media-right-margin-supported 0,300
ATTR integer media-top-margin-supported 0,300
ATTR keyword media-type-supported "stationery"
ATTR keyword media-source-supported "main"
ATTR keyword print-color-mode-supported "auto","monochrome","color"
ATTR keyword print-color-mode-default "monochrome"
ATTR keyword pwg-raster-document-type-supported "sgray_8","srgb_8"
ATTR resolution pwg-raster-document-resolution-supported 300dpi
ATTR resolution printer-resolution-supported 300dpi
ATTR resolution printer-resolution-default 300dpi
ATTR keyword sides-supported "one-sided"
ATTR keyword sides-default "one-sided"
ATTR enum print-quality-supported 4
ATTR enum print-quality-default 4
CONF
}

readonly eve_port=$((20000 + RANDOM % 20000))
readonly eve_uri=ipp://localhost:$eve_port/ipp/print
start_eve() {
  mkdir -p "$work/eve"
  ippeveprinter -a "$work/eve.conf" -k -d "$work/eve" -n localhost -p "$eve_port" \
    "Pomurino Eve $eve_port" >>"$work/eve.log" 2>&1 &
  eve_pid=$!
  eve_ready() {
    running "$eve_pid" || fail "ippeveprinter ended: $(tail -n 5 "$work/eve.log")"
    # ipptool's own checks find fault with a test printer; its answer counts.
    local answer
    answer=$(LC_ALL=C ipptool -tv "$eve_uri" get-printer-attributes.test 2>&1) || true
    [[ $answer == *'printer-state (enum)'* ]]
  }
  wait_until "ippeveprinter" 20 eve_ready
}

# --- The raster the printers received ----------------------------------------

# Gutenprint's driver turns CUPS raster into printer language; in its place
# a filter that hands the raster on, so the backend keeps what the driver
# would have been given.
capture_raster() {
  rm "$cups_dir/bin/filter"
  mkdir "$cups_dir/bin/filter"
  local entry
  for entry in /usr/lib/cups/filter/*; do ln -s "$entry" "$cups_dir/bin/filter/"; done
  rm "$cups_dir/bin/filter/rastertogutenprint.5.3"
  printf '#!/bin/sh\nif [ -n "$6" ]; then exec cat "$6"; else exec cat; fi\n' \
    >"$cups_dir/bin/filter/rastertogutenprint.5.3"
  chmod 0755 "$cups_dir/bin/filter/rastertogutenprint.5.3"
}

# print_folder QUEUE: where the queue's printer keeps what it received; the
# row "direct" is the IPP Everywhere printer reached without a queue.
print_folder() {
  case $1 in
    eve | direct) echo "$work/eve" ;;
    *) echo "$cups_dir/jobs/$1" ;;
  esac
}
# newest_print QUEUE: the newest file the queue's printer received.
newest_print() {
  local folder
  folder=$(print_folder "$1")
  find "$folder" -maxdepth 1 -type f \( -name 'job-*.data' -o -name '*.pwg' \) -printf '%T@ %p\n' |
    sort -n | tail -n1 | cut -d' ' -f2-
}
print_count() {
  local folder
  folder=$(print_folder "$1")
  [[ -d $folder ]] || { echo 0; return; }
  find "$folder" -maxdepth 1 -type f \( -name 'job-*.data' -o -name '*.pwg' \) | wc -l
}

# ppd_sheet QUEUE NAME: "width length left top right bottom" in mm of the
# queue's PPD page size NAME; for "direct", of the PPD CUPS made from the
# same printer.
ppd_sheet() {
  local ppd=$cups_dir/root/ppd/${1/#direct/eve}.ppd
  awk -v name="$2" '
    function key(line) { sub(/^\*[A-Za-z]+ /, "", line); sub(/[\/:].*/, "", line); return line }
    /^\*PaperDimension / && key($0) == name { split($0, q, "\""); split(q[2], d, " ") }
    /^\*ImageableArea / && key($0) == name { split($0, q, "\""); split(q[2], a, " ") }
    END {
      if (!(1 in d) || !(1 in a)) exit 1
      p = 25.4 / 72
      printf "%.2f %.2f %.2f %.2f %.2f %.2f\n", d[1] * p, d[2] * p, a[1] * p, (d[2] - a[4]) * p,
        (d[1] - a[3]) * p, a[2] * p }' "$ppd"
}

close_to() { awk -v a="$1" -v b="$2" -v t="$kTolerance" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

# check_print FILE QUEUE SHEET WIDTH HEIGHT WHAT: the page on the PPD's sheet
# SHEET, in colour, at WIDTH x HEIGHT mm from the printable area's corner or
# reduced by one factor to fit it. Leaves the measured row in $measured.
check_print() {
  local file=$1 queue=$2 sheet=$3 width=$4 height=$5 what=$6
  local sheet_w sheet_h left top right bottom
  read -r sheet_w sheet_h left top right bottom <<<"$(ppd_sheet "$queue" "$sheet")" ||
    fail "$what: the PPD of $queue has no page size $sheet"
  local line
  line=$(python3 "$decoder" "$file") || fail "$what: the printer got no raster ($file)"
  [[ $line =~ ^bits=([0-9]+)\ space=([0-9]+)\ sheet=([0-9.]+)x([0-9.]+)\ box=([0-9.]+)x([0-9.]+)\+([0-9.]+)\+([0-9.]+)\ colour=([0-9,]+)$ ]] ||
    fail "$what: the raster holds '$line'"
  local bits=${BASH_REMATCH[1]} space=${BASH_REMATCH[2]}
  local got_w=${BASH_REMATCH[3]} got_h=${BASH_REMATCH[4]}
  local w=${BASH_REMATCH[5]} h=${BASH_REMATCH[6]} x=${BASH_REMATCH[7]} y=${BASH_REMATCH[8]}
  local colour=${BASH_REMATCH[9]}
  # RGB (1), sRGB (19), AdobeRGB (20) at 8 bits a colour; a grey job has 8
  # bits a pixel.
  [[ $bits == 24 && $space =~ ^(1|19|20)$ ]] ||
    fail "$what: the printer got $bits bits a pixel in colour space $space, not colour"
  local r g b
  IFS=, read -r r g b <<<"$colour"
  ((r > g + 80 && r > b + 80)) || fail "$what: the top-left quarter came out ($colour), not red"
  close_to "$got_w" "$sheet_w" && close_to "$got_h" "$sheet_h" ||
    fail "$what: the sheet is $got_w x $got_h mm, not $sheet ($sheet_w x $sheet_h)"
  local expected_w expected_h
  read -r expected_w expected_h <<<"$(awk -v w="$width" -v h="$height" \
    -v aw="$(awk -v a="$sheet_w" -v l="$left" -v r="$right" 'BEGIN { print a - l - r }')" \
    -v ah="$(awk -v a="$sheet_h" -v t="$top" -v b="$bottom" 'BEGIN { print a - t - b }')" 'BEGIN {
      f = 1; if (w > aw) f = aw / w; if (h > ah && ah / h < f) f = ah / h
      printf "%.2f %.2f\n", w * f, h * f }')"
  close_to "$x" "$left" && close_to "$y" "$top" ||
    fail "$what: the picture starts at $x,$y mm, not at the printable area's corner $left,$top"
  close_to "$w" "$expected_w" && close_to "$h" "$expected_h" ||
    fail "$what: the picture is $w x $h mm, not $expected_w x $expected_h"
  measured="$sheet $got_w x $got_h, colour ($bits bits), picture $w x $h at $x,$y mm"
  printf '%s: %s\n' "$what" "$measured"
}

# --- The printers --------------------------------------------------------------

start_bus
write_eve_attributes "$work/eve.conf"
start_eve
start_cups
# The filters run as the scheduler's user (lp when it runs as root): they
# need a way through the test's folders to their programs and the spool.
chmod 0711 "$work" "$cups_dir"
chmod 1777 "$cups_dir/temp"
capture_raster
ln -s /usr/lib/cups/backend/ipp "$cups_dir/bin/backend/ipp"
lpadmin -p eve -E -v "$eve_uri" -m everywhere 2>>"$cups_dir/log/lpadmin" ||
  fail "lpadmin -m everywhere could not add $eve_uri: $(cat "$cups_dir/log/lpadmin")"

readonly driver=/usr/lib/cups/driver/gutenprint.5.3
# A photo inkjet listing both Postcard and Hagaki Card, set to B5 and grey;
# a colour laser with A4 and Letter but neither B5 nor hagaki, set to A4.
"$driver" cat gutenprint.5.3://escp2-r2000/expert >"$work/photo.ppd" ||
  fail "no Gutenprint PPD for the Epson R2000 (Debian package printer-driver-gutenprint)"
"$driver" cat gutenprint.5.3://pcl-g_c_a4/expert >"$work/laser.ppd" ||
  fail "no Gutenprint PPD for the generic PCL colour laser"
add_queue photo -P "$work/photo.ppd" -o PageSize=B5 -o ColorModel=Gray
# A vendor's way of naming colour: the same photo inkjet with its colour
# option called PrintMode, choices COLOR and MONO, set to MONO.
sed -e 's/\*ColorModel Gray\//*PrintMode MONO\//' -e 's/\*ColorModel RGB\//*PrintMode COLOR\//' \
  -e 's/DefaultColorModel: .*/DefaultPrintMode: MONO/' -e 's/ColorModel/PrintMode/g' \
  "$work/photo.ppd" >"$work/vendor.ppd"
grep -q '^\*PrintMode COLOR/' "$work/vendor.ppd" || fail "the vendor PPD has no PrintMode COLOR"
add_queue vendor -P "$work/vendor.ppd" -o PageSize=A4 -o PrintMode=MONO
add_queue laser -P "$work/laser.ppd" -o PageSize=A4

convert -size 32x48 "xc:rgb($kTopLeft)" "xc:rgb($kTopRight)" +append \
  \( -size 32x48 "xc:rgb($kBottomLeft)" "xc:rgb($kBottomRight)" +append \) -append \
  BMP3:"$work/page.bmp"

# batch_print QUEUE PAPER [ACTION]: prints the page, running ACTION while the
# batch runs; its exit code in $batch_code, its messages in $work/batch.out.
# The queue "direct" is the IPP Everywhere printer by its URI.
batch_print() {
  local destination=$1
  [[ $1 == direct ]] && destination=$eve_uri
  batch_code=0
  # shellcheck disable=SC2086 # the options are words
  env ${batch_env:-} LC_ALL=C XDG_CACHE_HOME=$work/cache DISPLAY= "$batch" --load "$work/page.bmp" \
    --print "$2" --printer "$destination" ${batch_options:-} >"$work/batch.out" 2>&1 &
  local batch_pid=$!
  ${3:-:}
  wait "$batch_pid" || batch_code=$?
}
more_prints() { (($(print_count "$1") > $2)); }
# The batch's own words beside the print job's progress.
said() { grep -v ': print job: ' "$work/batch.out" || true; }
# A print watched to its end says that it printed.
told_printed() { grep -q ': print job: printed$' "$work/batch.out"; }

# Queue, paper letter, picture mm, then the PPD page size the printer must
# get: the paper's own, or the queue's default, named in a warning.
readonly kRows=(
  "eve H 100.9 148.4 Postcard.Borderless"
  "eve B 182 257 B5"
  "eve A 210 297 A4"
  "photo H 100.9 148.4 w283h420"
  "photo B 182 257 B5"
  "photo A 210 297 A4"
  "vendor A 210 297 A4"
  "laser H 100.9 148.4 A4 warned"
  "laser B 182 257 A4 warned"
  "laser A 210 297 A4"
  "direct H 100.9 148.4 Postcard.Borderless"
  "direct B 182 257 B5"
  "direct A 210 297 A4"
)
table=()
for row in "${kRows[@]}"; do
  read -r queue paper width height sheet warned <<<"$row"
  what="--print $paper --printer $queue"
  before=$(print_count "$queue")
  batch_print "$queue" "$paper"
  ((batch_code == 0)) || fail "$what exited with $batch_code: $(cat "$work/batch.out")"
  if [[ -n ${warned:-} ]]; then
    grep -q "warning: .*$sheet" "$work/batch.out" ||
      fail "$what: no warning names the sheet used: $(cat "$work/batch.out")"
  else
    [[ -z $(said) ]] || fail "$what said: $(cat "$work/batch.out")"
  fi
  told_printed || fail "$what: no progress says the page printed: $(cat "$work/batch.out")"
  wait_until "the page of $what at the printer" 60 more_prints "$queue" "$before"
  sleep 0.5  # the backend renames the file once it is complete
  check_print "$(newest_print "$queue")" "$queue" "$sheet" "$width" "$height" "$what"
  table+=("$queue $paper -> $measured")
done
printf '%s\n' "${table[@]}"

# --paper-must-match: no sheet instead of the paper, and no job.
before=$(print_count laser)
batch_options=--paper-must-match batch_print laser H
((batch_code == 1)) || fail "--paper-must-match on laser: exit $batch_code: $(cat "$work/batch.out")"
grep -q 'A4 [0-9.]* × [0-9.]* mm' "$work/batch.out" || fail "--paper-must-match: the sheet is not named: $(cat "$work/batch.out")"
sleep 2
(($(print_count laser) == before)) || fail "--paper-must-match on laser: a page printed"
echo "--paper-must-match on laser: exit 1, $(cat "$work/batch.out")"

# A PostScript office laser: the PDF turned into PostScript keeps its text as
# text (a font in the PostScript) and its photo as a photo, small enough for
# the printer however large the photo: the page has no transparency to
# flatten into one picture.
"$(command -v /usr/lib/cups/driver/openprinting-ppds)" cat \
  openprinting-ppds:0/ppd/openprinting/Ricoh/PS/Ricoh-ColorLaser_AP828_PS.ppd \
  >"$work/postscript.ppd" || fail "no PostScript PPD for the Ricoh AP828 (Debian package openprinting-ppds)"
add_queue postscript -P "$work/postscript.ppd" -o PageSize=A4
convert -size 6000x4000 plasma:fractal "$work/large.jpg"
LC_ALL=C XDG_CACHE_HOME=$work/cache DISPLAY= "$batch" --photo "$work/large.jpg" --year 2027 \
  --month 5 --print A --printer postscript >"$work/batch.out" 2>&1 ||
  fail "--print A on the PostScript laser: $(cat "$work/batch.out")"
wait_until "the PostScript at the printer" 60 more_prints postscript 0
sleep 0.5
postscript=$(newest_print postscript)
grep -aq -e '^%!PS' "$postscript" || fail "the PostScript laser got no PostScript"
grep -aq -e '/FontName' -e '%%BeginResource: font' "$postscript" ||
  fail "the PostScript laser got no font: the page went as a picture"
size=$(stat -c %s "$postscript")
((size < 10 * 1024 * 1024)) || fail "the PostScript of an A4 page is $size bytes"
echo "postscript A -> $size bytes of PostScript, with a font"

# --- Printers that do not print ------------------------------------------------

# A printer that fails at the device: the backend reports a jam, as drivers
# do, and fails. After each fault row the queue is mended and given a few
# seconds: the job the run gave up must not print behind the user's back.
write_jamming_backend() {
  cat >"$1" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct jam "Unknown" "Jams on every job"'
  exit 0
fi
echo 'STATE: +media-jam-error' >&2
echo 'ERROR: Paper jam in tray 1' >&2
exit 1
BACKEND
  chmod 0700 "$1"
}
write_jamming_backend "$cups_dir/bin/backend/jam"

# A printer whose connection breaks halfway through every job: the backend
# takes part of the document, says so and fails, with no state reason.
cat >"$cups_dir/bin/backend/halfway" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct halfway "Unknown" "Fails halfway through each job"'
  exit 0
fi
if [ -n "$6" ]; then head -c 4096 "$6" >/dev/null; else head -c 4096 >/dev/null; fi
echo 'ERROR: Connection lost halfway through the page' >&2
exit 1
BACKEND
chmod 0700 "$cups_dir/bin/backend/halfway"

# A printer that starts each job at once, leaves a mark, and waits while its
# folder holds a file "shut" before it keeps the job; it writes nothing once
# the scheduler that ran it is gone, as a printer's backend would not.
cat >"$cups_dir/bin/backend/gated" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct gated "Unknown" "Keeps each job once let through"'
  exit 0
fi
folder=${DEVICE_URI#gated:}
parent=$PPID
touch "$folder/started-$1"
while [ -e "$folder/shut" ]; do
  sleep 0.1
  [ "$(ps -o ppid= -p $$ | tr -d ' ')" = "$parent" ] || exit 1
done
if [ -n "$6" ]; then cp "$6" "$folder/.job-$1"; else cat >"$folder/.job-$1"; fi || exit 1
[ "$(ps -o ppid= -p $$ | tr -d ' ')" = "$parent" ] || exit 1
mv "$folder/.job-$1" "$folder/job-$1.data"
BACKEND
chmod 0700 "$cups_dir/bin/backend/gated"
# add_gated QUEUE [lpadmin options...]: a queue of the laser PPD on that
# printer, shut.
add_gated() {
  local queue=$1
  shift
  mkdir -p "$cups_dir/jobs/$queue"
  rm -f "$cups_dir/jobs/$queue"/started-*
  touch "$cups_dir/jobs/$queue/shut"
  lpadmin -p "$queue" -E -v "gated:$cups_dir/jobs/$queue" -P "$work/laser.ppd" -o PageSize=A4 \
    "$@" 2>>"$cups_dir/log/lpadmin" || fail "lpadmin could not add the queue $queue"
}
started() { compgen -G "$cups_dir/jobs/$1/started-*" >/dev/null; }
open_gate() { rm -f "$cups_dir/jobs/$1/shut"; }

# expect_failure QUEUE PAPER WHAT WORDS [ACTION]: the batch, with ACTION run
# while it runs, fails with the printer error and the printer's WORDS.
expect_failure() {
  local queue=$1 paper=$2 what=$3 words=$4
  batch_print "$queue" "$paper" "${5:-}"
  ((batch_code == 1)) ||
    fail "$what: the batch exited with $batch_code: $(cat "$work/batch.out"); $(LC_ALL=C lpstat -l -p "$queue" -o "$queue" 2>&1)"
  # The batch runs under LC_ALL=C, so it speaks English.
  grep -q 'printer error' "$work/batch.out" || fail "$what: no printer error: $(cat "$work/batch.out")"
  grep -q -- "$words" "$work/batch.out" ||
    fail "$what: the printer's words '$words' are missing: $(cat "$work/batch.out")"
  printf '%s: exit 1, %s\n' "$what" "$(cat "$work/batch.out")"
}
no_late_print() {
  local queue=$1 count=$2 what=$3
  sleep 3
  (($(print_count "$queue") == count)) || fail "$what: the abandoned job printed after all"
}

# job_states QUEUE: "id,state" of every job the scheduler has of the queue,
# over its socket.
readonly kJobStates=$work/job-states.test
cat >"$kJobStates" <<'TEST'
{
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-state
  DISPLAY job-id
  DISPLAY job-state
}
TEST
job_states() {
  local socket
  socket=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' \
    "$cups_dir/socket")
  LC_ALL=C ipptool -c "ipp://$socket/printers/$1" "$kJobStates" | tail -n +2
}
# newest_job_state QUEUE: the state of the queue's newest job.
newest_job_state() { job_states "$1" | sort -t, -k1,1n | tail -n1 | cut -d, -f2; }

# Refused, or not reached at all: each says why in words of its own. A queue
# not accepting jobs refuses with the scheduler's IPP status message.
cupsreject -r "Closed for the move" laser
expect_failure laser A "a queue refusing jobs" 'is not accepting jobs'
cupsaccept laser
expect_failure nosuch A "a queue that does not exist" "no printer has this name: nosuch"
expect_failure "ipp://127.0.0.1:9/ipp/print" A "a wrong ipp:// address" \
  "no printer answers at this address: ipp://127.0.0.1:9/ipp/print"
batch_env=CUPS_SERVER=127.0.0.1:9 expect_failure laser A "a closed CUPS port" \
  "the print service does not answer"

# Stopped before the job, with the administrator's reason.
before=$(print_count photo)
cupsdisable -r "Out for repair" photo
expect_failure photo A "photo stopped before the job" "Out for repair"
cupsenable photo
no_late_print photo "$before" "photo stopped before the job"

# Once the printer has the job: a jam at the device, and the printer disabled
# while its backend waits, each under every error policy. The scheduler drops
# the administrator's reason when it stops a job: the printer's reason names
# the fault then.
disable_once_started() {
  wait_until "the gated printer to start the job" 30 started faulty
  cupsdisable -r "Out for repair" faulty
}
readonly kDuringJob=(
  "jam jam:/ a_paper_jam"
  "halfway halfway:/ halfway"
  "disabled gated:$cups_dir/jobs/faulty paused disable_once_started"
)
for policy in stop-printer retry-job retry-current-job abort-job; do
  for fault in "${kDuringJob[@]}"; do
    read -r kind device words action <<<"$fault"
    words=${words//_/ }
    what="$kind under $policy"
    if [[ $kind == disabled ]]; then
      add_gated faulty -o printer-error-policy=$policy
    else
      lpadmin -p faulty -E -v "$device" -P "$work/laser.ppd" -o PageSize=A4 \
        -o printer-error-policy=$policy 2>>"$cups_dir/log/lpadmin" ||
        fail "lpadmin could not add the queue for $what"
    fi
    # Started anew at once, the job's page is soon the filters' again: the
    # backend's words are kept where a look caught them, not always.
    [[ $kind/$policy == halfway/retry-current-job ]] && words=""
    started_at=$SECONDS
    expect_failure faulty A "$what" "$words" "${action:-}"
    ((SECONDS - started_at < 60)) || fail "$what: the failure took $((SECONDS - started_at)) s"
    [[ $(LC_ALL=C lpstat -o faulty 2>/dev/null) == "" ]] ||
      fail "$what: the abandoned job is still queued: $(lpstat -o faulty)"
    if [[ $kind == disabled ]]; then
      cupsenable faulty
      open_gate faulty
      no_late_print faulty 0 "$what"
    fi
    lpadmin -x faulty
  done
done

# The printer's device gone: ippeveprinter ended before the job. CUPS's ipp
# backend goes on trying with the job processing; the run fails with the
# scheduler's words, and its job is cancelled, not later reported printed.
before=$(print_count eve)
stop_ippeveprinter() {
  kill -TERM "$eve_pid"
  wait "$eve_pid" 2>/dev/null || true
}
stop_ippeveprinter
expect_failure eve A "eve with its printer gone" "may not exist or is unavailable"
[[ $(newest_job_state eve) == canceled ]] ||
  fail "eve with its printer gone: the job is $(newest_job_state eve), not canceled"
start_eve
no_late_print eve "$before" "eve with its printer gone"
[[ $(newest_job_state eve) == canceled ]] ||
  fail "eve with its printer back: the abandoned job is $(newest_job_state eve)"

# A busy printer: a job waits behind one the printer is working on. That is
# no failure: the run says it waits, and ends once its page has printed,
# after that one; with --no-wait it ends while that one is still at the
# printer. Its page prints once either way.
job_ahead() {
  lp -d "$1" -o raw "$work/page.bmp" >/dev/null || fail "lp could not queue the job ahead"
  wait_until "the $1 printer to start the job ahead" 30 started "$1"
}
told_waiting() { grep -q ': print job: waiting behind 1 jobs$' "$work/batch.out"; }
open_gate_once_waiting() {
  wait_until "the batch to say it waits" 30 told_waiting
  (($(print_count busy) == 0)) || fail "behind a busy printer: a page printed before the gate opened"
  open_gate busy
}
add_gated busy
job_ahead busy
batch_print busy A open_gate_once_waiting
((batch_code == 0)) || fail "behind a busy printer: the batch exited with $batch_code: $(cat "$work/batch.out")"
[[ -z $(said) ]] || fail "behind a busy printer the batch said: $(cat "$work/batch.out")"
told_printed || fail "behind a busy printer: no progress says printed: $(cat "$work/batch.out")"
(($(print_count busy) == 2)) || fail "behind a busy printer: the run ended with $(print_count busy) pages, not 2"
check_print "$(newest_print busy)" busy A4 210 297 "--print A behind a busy printer"
echo "a job behind a busy printer: $(tr '\n' ' ' <"$work/batch.out"); printed once"

lpadmin -x busy
rm -f "$cups_dir/jobs/busy"/job-*
add_gated busy
job_ahead busy
batch_options=--no-wait batch_print busy A
((batch_code == 0)) || fail "--no-wait behind a busy printer: exit $batch_code: $(cat "$work/batch.out")"
(($(print_count busy) == 0)) || fail "--no-wait behind a busy printer: the run waited for the job ahead"
open_gate busy
wait_until "both jobs at the busy printer" 60 more_prints busy 1
sleep 3
(($(print_count busy) == 2)) || fail "--no-wait behind a busy printer: $(print_count busy) pages, not 2"
echo "--no-wait behind a busy printer: exit 0 while the printer works on the job ahead; printed once"

# A job behind a long one that then fails at the printer: the run waits and
# fails with the backend's words, and does not report it printed.
cat >"$cups_dir/bin/backend/gatedjam" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct gatedjam "Unknown" "Waits while shut, then jams"'
  exit 0
fi
folder=${DEVICE_URI#gatedjam:}
touch "$folder/started-$1"
while [ -e "$folder/shut" ]; do sleep 0.1; done
echo 'ERROR: Paper jam in the rear tray' >&2
exit 1
BACKEND
chmod 0700 "$cups_dir/bin/backend/gatedjam"
# add_gated_jam QUEUE: a queue whose printer holds each job while shut, then
# jams on it, aborting the job.
add_gated_jam() {
  mkdir -p "$cups_dir/jobs/$1"
  rm -f "$cups_dir/jobs/$1"/started-*
  touch "$cups_dir/jobs/$1/shut"
  lpadmin -p "$1" -E -v "gatedjam:$cups_dir/jobs/$1" -P "$work/laser.ppd" -o PageSize=A4 \
    -o printer-error-policy=abort-job 2>>"$cups_dir/log/lpadmin" ||
    fail "lpadmin could not add the queue $1"
}
add_gated_jam late
job_ahead late
open_late_gate() {
  wait_until "the batch to say it waits" 30 told_waiting
  open_gate late
}
expect_failure late A "behind a long job that fails" "Paper jam in the rear tray" open_late_gate
told_printed && fail "behind a long job that fails: the batch said printed: $(cat "$work/batch.out")"
lpadmin -x late

# A queue that holds every job on purpose: no failure, and the job waits
# there for its release.
lpadmin -p laser -o job-hold-until-default=indefinite
batch_print laser A
((batch_code == 0)) || fail "a held job: the batch exited with $batch_code: $(cat "$work/batch.out")"
[[ $(LC_ALL=C lpstat -o laser) == laser-* ]] || fail "a held job: it is no longer in the queue"
cancel -a laser
lpadmin -p laser -o job-hold-until-default=no-hold
echo "a job held on purpose: exit 0, the job waits in the queue"

# --- In the window: the notice of the sheet used, and a scheduler that dies --

add_gated slow

restart_cups() {
  "$(find_cupsd)" -f -c "$cups_dir/cupsd.conf" -s "$cups_dir/cups-files.conf" \
    >>"$cups_dir/log/cupsd.out" 2>&1 &
  cups_pid=$!
  wait_until "the CUPS scheduler once more" 30 scheduler_ready
}

# The scheduler keeps its queues on disk only a while after a change: a
# clean restart makes the slow queue outlive the kill below.
stop_cups
restart_cups

open_page_in_window "$work/page.bmp"

confirm_print() {
  click_entry "$main" "$1"
  await_window "$pid" "^$2\$" "the question '$2'"
  focus "$window"
  xdotool key Return
}

# B5 on the laser, which has none: the notice asks; Escape, キャンセル or
# the box's close button go back to the menu with nothing printed.
lpadmin -d laser
before=$(print_count laser)
confirm_print 4 Ｂ５用紙で印刷
await_window "$pid" '^用紙の確認$' "the notice naming the sheet used"
focus "$window"
xdotool key Escape
wait_until "the notice to close on Escape" 30 has_no_window "$pid" '^用紙の確認$'
await_menu "$main"
sleep 2
(($(print_count laser) == before)) || fail "the notice refused with Escape, a page printed"
[[ $(LC_ALL=C lpstat -o laser) == "" ]] || fail "the notice refused, a job is queued: $(lpstat -o laser)"
echo "Ｂ５用紙で印刷 on laser, the notice refused: nothing printed"

# Then accepted: the page on A4.
confirm_print 4 Ｂ５用紙で印刷
await_window "$pid" '^用紙の確認$' "the notice naming the sheet used"
notice=$window
xprop -id "$notice" >/dev/null 2>&1 || fail "the notice went away"
focus "$notice"
xdotool key Return
wait_until "the page of Ｂ５用紙で印刷 on laser" 60 more_prints laser "$before"
sleep 0.5
check_print "$(newest_print laser)" laser A4 182 257 "Ｂ５用紙で印刷 on laser after the notice"

# The menu is back while a page prints; a failure found since shows at the
# menu's next pass, which the pointer's moves make.
error_box_after_a_pass() {
  xdotool mousemove --window "$main" $((30 + RANDOM % 20)) "$(entry_spot_y 2)"
  has_window "$pid" '^プリンタのエラー発生$'
}
await_later_error_box() {
  wait_until "$1" 60 error_box_after_a_pass
  window=$(visible_window "$pid" '^プリンタのエラー発生$')
}

# Behind a long job that then fails: the menu comes back while the job
# waits, the printer error box once it has failed; Retry on the mended queue
# prints the page once.
add_gated_jam late
lpadmin -d late
job_ahead late
confirm_print 5 Ａ４用紙で印刷
await_menu "$main"
open_gate late
await_later_error_box "the printer error box once the job behind the long one failed"
lpadmin -p late -v "gated:$cups_dir/jobs/late" 2>>"$cups_dir/log/lpadmin" || fail "lpadmin could not mend late"
cupsenable late
focus "$window"
xdotool key Return
wait_until "the error box to close after Retry" 60 has_no_window "$pid" '^プリンタのエラー発生$'
wait_until "the page on the mended printer" 60 more_prints late 0
sleep 5
(($(print_count late) == 1)) || fail "behind a failing job, after Retry the page printed $(print_count late) times"
check_print "$(newest_print late)" late A4 210 297 "Ａ４用紙で印刷 behind a failing job, retried"
echo "Ａ４用紙で印刷 behind a long job that fails: the menu back, then the error box; Retry printed once"

# The scheduler killed once it has the document: the printer error box;
# Retry after it is back finds the job in the queue and sends no second one.
lpadmin -d slow
confirm_print 5 Ａ４用紙で印刷
wait_until "the slow printer to start the job" 30 started slow
kill -KILL "$cups_pid"
wait "$cups_pid" 2>/dev/null || true
await_later_error_box "the printer error box once the scheduler is gone"
restart_cups
open_gate slow
focus "$window"
xdotool key Return
error_box_closed() {
  has_no_window "$pid" '^プリンタのエラー発生$' && return 0
  # Another failure shows the box again: what the queue says then.
  LC_ALL=C lpstat -l -p slow -o slow >"$work/queue.err" 2>&1 || true
  return 1
}
wait_until "the error box to close after Retry" 60 error_box_closed
wait_until "the page on the slow printer" 60 more_prints slow 0
sleep 5
(($(print_count slow) == 1)) || fail "after Retry the page printed $(print_count slow) times"
check_print "$(newest_print slow)" slow A4 210 297 "Ａ４用紙で印刷 across a scheduler restart"

# The printer's device gone: the printer error box; Cancel gives the job up,
# so nothing prints once the printer is back, and the program ends.
lpadmin -d eve
before=$(print_count eve)
stop_ippeveprinter
confirm_print 5 Ａ４用紙で印刷
await_window "$pid" '^プリンタのエラー発生$' "the printer error box with the printer gone"
focus "$window"
xdotool key Escape
await_exit "$pid"
start_eve
no_late_print eve "$before" "Ａ４用紙で印刷 with the printer gone"
[[ $(newest_job_state eve) == canceled ]] ||
  fail "Ａ４用紙で印刷 with the printer gone: the job is $(newest_job_state eve), not canceled"
echo "Ａ４用紙で印刷 with the printer gone: the printer error box; after Cancel nothing printed"

echo "PASS"
