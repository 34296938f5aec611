#!/usr/bin/env bash
# Builds the Debian package from the sources with dpkg-buildpackage, checks it
# with lintian, desktop-file-validate and appstreamcli, installs it into a
# throwaway root with its own dpkg database, runs the installed programs,
# removes the package again and checks that the throwaway root is as before.
# The machine's own packages are never touched: the test fails if its dpkg
# database changes while it runs.
#
#   packaging/test-package.sh SOURCE_FOLDER
#
# The sources are copied first, so the tree (and who owns it) stays as it is.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 SOURCE_FOLDER" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
id=io.github.pomurino.Pomurino

work=$(mktemp -d)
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

# The machine's dpkg database: the status file and the names, sizes and
# contents of the per-package files.
system_dpkg_state() {
  local admin=/var/lib/dpkg
  sha256sum "$admin/status"
  (cd "$admin/info" && find . -type f -printf '%p %s\n' | sort)
  (cd "$admin/info" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
system_dpkg_state >"$work/system-before"

# A tree of files: names, kinds, modes and contents. dpkg's own backups of
# its database (*-old) differ after any run and are left out.
tree_state() {
  (cd "$1" && find . ! -name '*-old' -printf '%p %y %m\n' | sort)
  (cd "$1" && find . -type f ! -name '*-old' -print0 | sort -z | xargs -0 -r sha256sum)
}

# --- build -------------------------------------------------------------------
# The package's folder is named as Debian names an unpacked source; its
# parent takes the .deb and the .changes.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$work/build/pomurino-$version
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -cf - -T -) | tar -xf - -C "$tree"
else
  tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$tree"
fi
# The test suite has run already; the package build leaves the tests out.
jobs=$(nproc)
((jobs > 8)) && jobs=8
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; fail "dpkg-buildpackage failed"; }
arch=$(dpkg --print-architecture)
deb=$work/build/pomurino_${version}_${arch}.deb
changes=$work/build/pomurino_${version}_${arch}.changes
[[ -f $deb ]] || fail "dpkg-buildpackage made no $(basename "$deb")"

# --- the package as a file -----------------------------------------------------
lintian_out=$work/lintian.log
lintian --fail-on error,warning -EvIL +pedantic "$changes" >"$lintian_out" 2>&1 ||
  { cat "$lintian_out" >&2; fail "lintian reports errors or warnings"; }
# Root runs draw a note that says nothing about the package.
grep -v '^running with root privileges' "$lintian_out" || true

field() { dpkg-deb -f "$deb" "$1"; }
# The version is kept twice, in CMakeLists.txt and in debian/changelog; the
# window title shows the first with two-digit month and day.
read -r major minor patch < <(sed -n 's/^project(pomurino VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\).*/\1 \2 \3/p' \
  "$source_dir/CMakeLists.txt")
release=$(printf '%s.%02d.%02d' "$major" "$minor" "$patch")
[[ $version == "$release" ]] || fail "debian/changelog says $version, CMakeLists.txt $release"
[[ $(field Section) == graphics ]] || fail "the package's section is '$(field Section)'"
depends=$(field Depends)
for dependency in fonts-ipafont-gothic libjpeg libfreetype libfontconfig libqt6widgets6; do
  grep -Eq "(^|, )$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
# Installing must not need anything of ours to run as root.
control=$work/control
dpkg-deb -e "$deb" "$control"
for script in preinst postinst prerm postrm config; do
  [[ ! -e $control/$script ]] || fail "the package has a $script script"
done

extracted=$work/extracted
dpkg-deb -x "$deb" "$extracted"
[[ -z $(cd "$extracted" && find . -mindepth 1 -maxdepth 1 ! -name usr) ]] ||
  fail "the package puts files outside /usr"

desktop_file=$extracted/usr/share/applications/$id.desktop
check_file "$desktop_file"
# SingleMainWindow came with version 1.5 of the desktop entry format, which
# desktop-file-validate knows from 0.27 on; an older one's complaint about that
# key alone is let through, anything else fails.
validator=$(dpkg-query -W -f='${Version}' desktop-file-utils)
complaints=$(desktop-file-validate "$desktop_file" 2>&1) || true
if dpkg --compare-versions "$validator" lt 0.27; then
  complaints=$(grep -v 'contains key "SingleMainWindow" in group "Desktop Entry"' <<<"$complaints" || true)
fi
[[ -z $complaints ]] || { echo "$complaints" >&2; fail "desktop-file-validate rejects $desktop_file"; }
grep -qx "Exec=pomurino" "$desktop_file" || fail "$desktop_file does not start pomurino"
grep -qx "Icon=$id" "$desktop_file" || fail "$desktop_file names another icon"
metainfo=$extracted/usr/share/metainfo/$id.metainfo.xml
check_file "$metainfo"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli rejects $metainfo"; }
grep -q "version=\"$version\"" "$metainfo" || fail "$metainfo names no release $version"
check_file "$extracted/usr/share/icons/hicolor/scalable/apps/$id.svg"
check_png_size "$extracted/usr/share/icons/hicolor/48x48/apps/$id.png" 48
check_png_size "$extracted/usr/share/icons/hicolor/256x256/apps/$id.png" 256
for page in pomurino pomurino-batch; do
  man=$extracted/usr/share/man/man1/$page.1.gz
  check_file "$man"
  gzip -dc "$man" | grep -q '^\.TH ' || fail "$man is not a manual page"
done

# --- installed into a throwaway root ---------------------------------------------
# Its own dpkg database starts empty, so the libraries the package depends on
# are taken from this machine (where the build needed them) and dpkg is told
# not to look for them in the empty database; the package has no maintainer
# scripts that could act outside the root. dpkg wants ldconfig and friends on
# PATH, which a normal user's PATH leaves out.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_here=(env PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg --root="$root" --force-depends
  --log=/dev/null)
[[ $(id -u) -eq 0 ]] || dpkg_here+=(--force-not-root)
# A first run lets dpkg lay out its own files, so the state compared is what
# the install and the removal leave.
"${dpkg_here[@]}" --configure -a >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg cannot use the throwaway root"; }
tree_state "$root" >"$work/root-before"
"${dpkg_here[@]}" --install "$deb" >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg cannot install $(basename "$deb") into the throwaway root"; }
[[ $("${dpkg_here[@]}" --status pomurino 2>/dev/null | sed -n 's/^Status: //p') == "install ok installed" ]] ||
  fail "the throwaway root does not list pomurino as installed"

batch=$root/usr/bin/pomurino-batch
[[ -x $batch ]] || fail "$batch is missing"
if "$batch" --help 2>&1 | grep -q -- '--version'; then
  printed=$("$batch" --version) || fail "$batch --version failed"
  # The command names the version as CMakeLists.txt writes it.
  grep -qF "$major.$minor.$patch" <<<"$printed" ||
    fail "$batch --version says '$printed', not $major.$minor.$patch"
else
  "$batch" --help >/dev/null || fail "$batch --help failed"
fi
check_batch "$batch" installed
check_desktop "$root/usr/bin/pomurino" installed-desktop

"${dpkg_here[@]}" --purge pomurino >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg cannot remove pomurino from the throwaway root"; }
tree_state "$root" >"$work/root-after"
diff "$work/root-before" "$work/root-after" >&2 ||
  fail "the throwaway root differs after the package is removed"

system_dpkg_state >"$work/system-after"
diff "$work/system-before" "$work/system-after" >&2 ||
  fail "the machine's dpkg database changed while the test ran"

echo "package checks passed: $(basename "$deb")"
