#!/usr/bin/env bash
# Installs a build into a fresh prefix, checks what lands there, packs the
# .deb and runs the programs it holds. With CI set and run as root it also
# installs the package on this system and runs it from /usr/bin.
#
#   packaging/test-package.sh BUILD_FOLDER desktop|batch
#
# "desktop" when the build has the Qt program, "batch" when it has only
# pomurino-batch.
set -euo pipefail

if [[ $# -ne 2 || ( "$2" != desktop && "$2" != batch ) ]]; then
  echo "usage: $0 BUILD_FOLDER desktop|batch" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
programs=$2
id=io.github.pomurino.Pomurino

work=$(mktemp -d)
installed_here=no
program_pid=
xvfb_pid=

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A child that has ended but is not reaped yet is still in /proc, as a zombie.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

stop_program() {
  [[ -n $program_pid ]] || return 0
  kill "$program_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    running "$program_pid" || break
    sleep 0.1
  done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

cleanup() {
  stop_program
  if [[ -n $xvfb_pid ]]; then
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [[ $installed_here == yes ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=120 pomurino \
      >/dev/null || echo "could not remove the pomurino package again" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The programs keep their work files and lock under these; none of it may
# reach the real home or another running copy.
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Runs a pomurino-batch and checks its January 2027 page; the first page is
# kept as the one every later copy of the program must reproduce exactly.
reference=$work/reference.BMP
check_batch() {
  local batch=$1 name=$2
  local out=$work/$name.BMP
  [[ -x $batch ]] || fail "$batch is missing"
  local printed
  printed=$("$batch" --year 2027 --month 1 --save "$out") || fail "$batch failed"
  [[ $printed == "$out" ]] || fail "$batch printed '$printed', not the name it wrote"
  [[ $(stat -c %s "$out") -eq 1179702 ]] || fail "$out is $(stat -c %s "$out") bytes, not 1179702"
  [[ $(head -c 2 "$out") == BM ]] || fail "$out is not a bitmap"
  read -r width height < <(od -An -tu4 -j18 -N8 "$out")
  read -r depth < <(od -An -tu2 -j28 -N2 "$out")
  [[ "$width x $height x $depth" == "512 x 768 x 24" ]] ||
    fail "$out is $width x $height x $depth, not 512 x 768 x 24"
  if [[ ! -e $reference ]]; then
    # Black digits, red Sundays and holidays, blue Saturdays: the font was
    # found and the month was drawn.
    local colours
    colours=$(od -An -v -tx1 -w3 -j54 "$out" | sort -u)
    for colour in "00 00 00" "00 00 ff" "ff 00 00"; do
      grep -qx " $colour" <<<"$colours" || fail "$out has no pixel of colour $colour (BGR)"
    done
    cp "$out" "$reference"
  else
    cmp -s "$reference" "$out" || fail "$batch draws a different page from the installed build"
  fi
}

# One private X server for the desktop checks, on a display number it picks
# itself, so that other tests with X servers can run at the same time.
start_display() {
  : >"$work/display-number"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display-number" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [[ $(cat "$work/display-number") =~ ^[0-9]+$ ]] && break
    running "$xvfb_pid" || break
    sleep 0.1
  done
  [[ $(cat "$work/display-number") =~ ^[0-9]+$ ]] ||
    { cat "$work/xvfb.log" >&2; fail "the X server did not start"; }
  display=":$(cat "$work/display-number")"
}

# Starts the desktop program on the private screen and checks that its window
# comes up and stays. The window gets its titled caption only once the program
# is past its start (a failed start shows a box captioned just ポムリノ). It
# runs in a UTF-8 locale, as on a desktop; in C, Qt writes the caption in a
# form xdotool cannot match. Nothing of a desktop session the test runs in may
# reach it, or it would open there.
check_desktop() {
  local program=$1 name=$2
  [[ -x $program ]] || fail "$program is missing"
  [[ -n $xvfb_pid ]] || start_display
  local session=(env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_CURRENT_DESKTOP
    -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR
    DISPLAY="$display" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8)
  "${session[@]}" "$program" >"$work/$name.log" 2>&1 &
  program_pid=$!
  local window=
  for _ in $(seq 200); do
    window=$("${session[@]}" xdotool search --all --pid "$program_pid" --name "^ポムリノ " \
      2>/dev/null | head -n 1) || true
    [[ -n $window ]] && break
    running "$program_pid" || break
    sleep 0.1
  done
  [[ -n $window ]] || { cat "$work/$name.log" >&2; fail "no window of $program appeared"; }
  sleep 3
  running "$program_pid" || { cat "$work/$name.log" >&2; fail "$program ended by itself"; }
  stop_program
}

check_file() {
  [[ -f $1 ]] || fail "${1#"$work"/} is missing"
}

# PNG keeps width and height as big-endian words at bytes 16 and 20.
check_png_size() {
  local png=$1 size=$2
  check_file "$png"
  local dimensions
  dimensions=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
  [[ $dimensions == "$(printf '%08x%08x' "$size" "$size")" ]] ||
    fail "$png is not $size x $size"
}

check_tree() {
  local root=$1
  [[ -x $root/bin/pomurino-batch ]] || fail "${root#"$work"/}/bin/pomurino-batch is missing"
  if [[ $programs == desktop ]]; then
    [[ -x $root/bin/pomurino ]] || fail "${root#"$work"/}/bin/pomurino is missing"
  fi
  local desktop_file=$root/share/applications/$id.desktop
  check_file "$desktop_file"
  desktop-file-validate "$desktop_file" || fail "desktop-file-validate rejects $desktop_file"
  grep -qx "Exec=pomurino" "$desktop_file" || fail "$desktop_file does not start pomurino"
  grep -qx "Icon=$id" "$desktop_file" || fail "$desktop_file names another icon"
  local metainfo=$root/share/metainfo/$id.metainfo.xml
  check_file "$metainfo"
  appstreamcli validate --no-net "$metainfo" >/dev/null ||
    { appstreamcli validate --no-net "$metainfo" >&2; fail "appstreamcli rejects $metainfo"; }
  # The tree check also finds the desktop entry the metainfo launches.
  appstreamcli validate-tree --no-net "$root" >/dev/null ||
    { appstreamcli validate-tree --no-net "$root" >&2; fail "appstreamcli rejects the tree $root"; }
  check_file "$root/share/icons/hicolor/scalable/apps/$id.svg"
  check_png_size "$root/share/icons/hicolor/48x48/apps/$id.png" 48
  check_png_size "$root/share/icons/hicolor/256x256/apps/$id.png" 256
  for page in pomurino pomurino-batch; do
    local man=$root/share/man/man1/$page.1.gz
    check_file "$man"
    gzip -dc "$man" | grep -q '^\.TH ' || fail "$man is not a manual page"
  done
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix"
check_batch "$prefix/bin/pomurino-batch" installed

mkdir "$work/deb"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$work"/deb/pomurino_*.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || fail "cpack made ${#debs[@]} packages named pomurino_*.deb"
deb=${debs[0]}
field() { dpkg-deb -f "$deb" "$1"; }
expected_name=pomurino_$(field Version)_$(field Architecture).deb
[[ $(basename "$deb") == "$expected_name" ]] || fail "the package is named $(basename "$deb"), not $expected_name"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "the package is for $(field Architecture)"
[[ $(field Section) == graphics ]] || fail "the package's section is '$(field Section)'"
depends=$(field Depends)
wanted=(fonts-ipafont-gothic libjpeg libfreetype libfontconfig)
if [[ $programs == desktop ]]; then
  wanted+=(libqt6widgets6)
fi
for dependency in "${wanted[@]}"; do
  grep -Eq "(^|, )$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

extracted=$work/extracted
dpkg-deb -x "$deb" "$extracted"
# The package holds exactly what an install gives, under /usr.
diff <(cd "$prefix" && find . -type f | sort) <(cd "$extracted/usr" && find . -type f | sort) >&2 ||
  fail "the package's files differ from the installed ones"
[[ -z $(cd "$extracted" && find . -mindepth 1 -maxdepth 1 ! -name usr) ]] ||
  fail "the package puts files outside /usr"
check_tree "$extracted/usr"
check_batch "$extracted/usr/bin/pomurino-batch" extracted
if [[ $programs == desktop ]]; then
  check_desktop "$extracted/usr/bin/pomurino" extracted-desktop
fi

if [[ -n ${CI:-} && $(id -u) -eq 0 ]]; then
  status=$(dpkg-query -W -f='${Status}' pomurino 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || installed_here=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get cannot install $deb"; }
  check_batch /usr/bin/pomurino-batch system
  if [[ $programs == desktop ]]; then
    check_desktop /usr/bin/pomurino system-desktop
  fi
fi

echo "package checks passed: $(basename "$deb")"
