#!/usr/bin/env bash
# Builds the Debian package from the sources with dpkg-buildpackage, checks it
# with lintian, desktop-file-validate and appstreamcli, installs it into a
# throwaway root with its own dpkg database, runs the installed programs,
# removes the package again and checks that the throwaway root is as before.
# The machine's own packages are never touched: the test fails if its dpkg
# database changes while it runs.
#
#   packaging/test-package.sh SOURCE_FOLDER X_HELPER
#
# The package is built twice, with its tests, as Debian builds it: once as
# the README says, once in another folder under another locale, time zone
# and umask; the two .deb files must be the same bytes. X_HELPER is the
# desktop tests' helper, with which the installed window loads a photo.
# The sources are copied first, so the tree (and who owns it) stays as it is.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 SOURCE_FOLDER X_HELPER" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
x_helper=$2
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
  # Asked to end, the X server removes its socket in /tmp/.X11-unix; killed,
  # it leaves it behind.
  if [[ -n $xvfb_pid ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    timeout 10 tail --pid="$xvfb_pid" -f /dev/null 2>/dev/null || kill -KILL "$xvfb_pid" 2>/dev/null || true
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

# Pages with photos, made by the installed command as a user would: a bitmap
# photo, a JPEG photo cut to its frame, and a saved page loaded back. Each
# must succeed (an assertion would end it with SIGABRT) and write a page.
check_photo_pages() {
  local batch=$1
  local bmp=$source_dir/tests/data/bmpsuite/good/rgb24.bmp
  local jpeg=$source_dir/tests/data/jpeg/made/photo.jpg
  "$batch" --photo "$bmp" --year 2027 --month 1 --save "$work/bmp-photo.BMP" >/dev/null ||
    fail "$batch on a bitmap photo ended with status $?"
  "$batch" --photo "$jpeg" --fit crop --year 2027 --month 1 --save "$work/crop.BMP" >/dev/null ||
    fail "$batch --fit crop on a JPEG photo ended with status $?"
  "$batch" --load "$work/bmp-photo.BMP" --export "$work/loaded.BMP" >/dev/null ||
    fail "$batch --load of a saved page ended with status $?"
  for page in bmp-photo crop; do
    [[ $(stat -c %s "$work/$page.BMP") -eq 1179702 ]] || fail "$page.BMP is no saved page"
    ! cmp -s "$reference" "$work/$page.BMP" || fail "$page.BMP shows no photo"
  done
  [[ $(stat -c %s "$work/loaded.BMP") -eq 1843254 ]] || fail "the loaded page is not 640 x 960"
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
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
jobs=$(nproc)
((jobs > 8)) && jobs=8

# unpack_sources FOLDER: the sources as Debian names an unpacked source
# package, FOLDER/pomurino-UPSTREAM; FOLDER takes what is built from it.
unpack_sources() {
  local tree=$1/pomurino-$upstream
  mkdir -p "$tree"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
      tar --null -cf - -T -) | tar -xf - -C "$tree"
  else
    tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$tree"
  fi
}

# build_package FOLDER [PREFIX...]: dpkg-buildpackage -us -uc -b, the tests
# included, in a fresh copy of the sources under FOLDER, run through the
# command PREFIX when given.
build_package() {
  local folder=$1 options="parallel=$jobs ${BUILD_OPTIONS:-}"
  shift
  unpack_sources "$folder"
  (cd "$folder/pomurino-$upstream" &&
    "$@" env DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc -b) \
    >"$folder/build.log" 2>&1 ||
    { tail -n 60 "$folder/build.log" >&2; fail "dpkg-buildpackage in $folder failed"; }
  [[ -f $folder/pomurino_${version}_${arch}.deb ]] ||
    fail "dpkg-buildpackage made no pomurino_${version}_${arch}.deb in $folder"
}

build_package "$work/build"
deb=$work/build/pomurino_${version}_${arch}.deb
heif_deb=$work/build/pomurino-heif_${version}_${arch}.deb
changes=$work/build/pomurino_${version}_${arch}.changes
grep -q 'tests passed' "$work/build/build.log" || fail "dpkg-buildpackage ran no tests"

# Reproducible: another folder, locale, time zone and umask, later, the
# same bytes. This build leaves its tests out: they change nothing in the
# package, and the first build has run them.
other_locale=C
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && other_locale=ja_JP.UTF-8
BUILD_OPTIONS=nocheck build_package "$work/again/elsewhere" env LC_ALL="$other_locale" LANGUAGE=ja TZ=Asia/Tokyo \
  bash -c 'umask 0002; exec "$@"' umask
for package in "$deb" "$heif_deb"; do
  cmp "$package" "$work/again/elsewhere/$(basename "$package")" ||
    fail "two builds of the same sources give different packages (diffoscope shows how)"
done

# The source package, as lintian sees it: made from the untouched sources,
# beside an upstream tarball of them without debian/ (what git archive makes
# of a commit: the README's way, which wants a committed tree).
unpack_sources "$work/source"
tar -C "$work/source" --exclude="pomurino-$upstream/debian" --sort=name --owner=0 --group=0 \
  --numeric-owner --mtime=@0 -czf "$work/source/pomurino_$upstream.orig.tar.gz" "pomurino-$upstream"
(cd "$work/source" && dpkg-source -b "pomurino-$upstream") >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; fail "dpkg-source cannot make the source package"; }

# --- the package as a file -----------------------------------------------------
# lintian_clean FILE: no error or warning on the binary changes or the
# source package; the informational and pedantic tags are shown.
lintian_clean() {
  local out=$work/lintian-$(basename "$1").log
  # lintian leaves its ELF caches (mldbm-elf-*) in TMPDIR.
  TMPDIR=$work lintian --fail-on error,warning -EvIL +pedantic "$1" >"$out" 2>&1 ||
    { cat "$out" >&2; fail "lintian reports on $(basename "$1")"; }
  # Root runs draw a note that says nothing about the package.
  grep -v '^running with root privileges' "$out" || true
}
lintian_clean "$changes"
lintian_clean "$work/source/pomurino_${version}.dsc"

field() { dpkg-deb -f "$deb" "$1"; }
# The version is kept twice, in CMakeLists.txt and in debian/changelog; the
# window title shows the first with two-digit month and day.
read -r major minor patch < <(sed -n 's/^project(pomurino VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\).*/\1 \2 \3/p' \
  "$source_dir/CMakeLists.txt")
release=$(printf '%s.%02d.%02d' "$major" "$minor" "$patch")
[[ $upstream == "$release" ]] || fail "debian/changelog says $upstream, CMakeLists.txt $release"
[[ $(field Section) == graphics ]] || fail "the package's section is '$(field Section)'"
depends=$(field Depends)
# The plug-ins' libraries come from dpkg-shlibdeps through the plug-ins' own
# files, as the programs' do.
for dependency in fonts-ipafont-gothic libjpeg libfreetype libfontconfig libqt6widgets6 libcups2 \
  libcairo2 libqpdf liblcms2 libpng16-16 libwebp7 libwebpdemux2; do
  grep -Eq "(^|, )$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
# libheif and its codecs come only with the HEIF plug-in's package, which
# the program recommends.
! grep -q libheif <<<"$depends" || fail "pomurino depends on libheif: $depends"
grep -Eq "(^|, )pomurino-heif" <<<"$(field Recommends)" || fail "pomurino does not recommend pomurino-heif"
heif_depends=$(dpkg-deb -f "$heif_deb" Depends)
grep -Eq "(^|, )libheif1" <<<"$heif_depends" || fail "pomurino-heif lacks libheif1: $heif_depends"
grep -q "^ *\./usr/lib/.*/pomurino/libpomurino_heif\.so\$" <<<"$(dpkg-deb -c "$heif_deb" | awk '{print $NF}')" ||
  fail "pomurino-heif lacks the HEIF plug-in"
# Installing must not need anything of ours to run as root.
control=$work/control
dpkg-deb -e "$deb" "$control"
for script in preinst postinst prerm postrm config; do
  [[ ! -e $control/$script ]] || fail "the package has a $script script"
done

# The photos plug-in, beside nothing of anyone else's, opened by the programs
# and linked by none.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
plug_in=usr/lib/$multiarch/pomurino/libpomurino_photos.so
# The listing whole first: grep -q would stop reading it, and pipefail fail.
contents=$(dpkg-deb -c "$deb")
grep -Eq " \./$plug_in\$" <<<"$contents" || fail "the package lacks /$plug_in"

extracted=$work/extracted
dpkg-deb -x "$deb" "$extracted"
for program in pomurino pomurino-batch; do
  dynamic=$(readelf -d "$extracted/usr/bin/$program")
  ! grep -Eq 'NEEDED.*(heif|webp|png)' <<<"$dynamic" ||
    fail "$program links the photo libraries itself, which only the plug-in may"
done
[[ ! -e $extracted/usr/lib/$multiarch/pomurino/libpomurino_heif.so ]] ||
  fail "pomurino holds the HEIF plug-in, which is pomurino-heif's"
! readelf -d "$extracted/$plug_in" | grep -q 'NEEDED.*heif' || fail "/$plug_in links libheif"
[[ -z $(cd "$extracted" && find . -mindepth 1 -maxdepth 1 ! -name usr) ]] ||
  fail "the package puts files outside /usr"

desktop_file=$extracted/usr/share/applications/$id.desktop
check_file "$desktop_file"
# The distribution's own validator, every complaint counted.
complaints=$(desktop-file-validate "$desktop_file" 2>&1) || true
[[ -z $complaints ]] || { echo "$complaints" >&2; fail "desktop-file-validate rejects $desktop_file"; }
grep -qx "Exec=pomurino" "$desktop_file" || fail "$desktop_file does not start pomurino"
grep -qx "Icon=$id" "$desktop_file" || fail "$desktop_file names another icon"
metainfo=$extracted/usr/share/metainfo/$id.metainfo.xml
check_file "$metainfo"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli rejects $metainfo"; }
released=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Date)" +%F)
grep -q "version=\"$upstream\" date=\"$released\"" "$metainfo" ||
  fail "$metainfo names no release $upstream of $released, the day debian/changelog gives"
check_file "$extracted/usr/share/icons/hicolor/scalable/apps/$id.svg"
check_png_size "$extracted/usr/share/icons/hicolor/48x48/apps/$id.png" 48
check_png_size "$extracted/usr/share/icons/hicolor/256x256/apps/$id.png" 256
plug_in_folder=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pomurino
check_file "$extracted/$plug_in_folder/libpomurino_printing.so"
for page in man1/pomurino man1/pomurino-batch ja/man1/pomurino ja/man1/pomurino-batch; do
  man=$extracted/usr/share/man/$page.1.gz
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
check_photo_pages "$batch"
# The printing libraries are mapped only for a run that prints or writes a
# PDF. The program in the throwaway root finds its plug-ins relative to
# itself, as a relocated install; the plug-in itself shows under the
# descriptor it was loaded by.
loaded_files() {
  LD_DEBUG=files "$batch" "$@" 2>&1 >/dev/null |
    sed -n 's/.*file=\([^ ]*\) *\[0\];.*/\1/p' | sort -u
}
loaded=$(loaded_files --year 2027 --month 1 --save "$work/plain.BMP")
! grep -E 'libcups|libcairo|libqpdf|liblcms2|libX11|libheif|libwebp' <<<"$loaded" ||
  fail "a run that only saves maps printing or photo libraries"
loaded=$(loaded_files --year 2027 --month 1 --pdf "$work/page.pdf" --paper A)
for library in libcups libcairo libqpdf liblcms2; do
  grep -q "$library" <<<"$loaded" || fail "a run that writes a PDF does not map $library"
done
[[ $(head -c 5 "$work/page.pdf") == %PDF- ]] || fail "the installed batch wrote no PDF"
# The installed plug-in reads a PNG photo for the installed batch, and
# without pomurino-heif a HEIC photo is refused with the package's name.
"$batch" \
  --photo "$source_dir/tests/data/bmpsuite/reference/rgb24.png" --year 2027 \
  --month 1 --save "$work/png-photo.BMP" >/dev/null || fail "$batch on a PNG photo ended with status $?"
heic_photo=$work/photo.heic
heif-enc -o "$heic_photo" "$source_dir/tests/data/bmpsuite/reference/rgb24.png" \
  >/dev/null 2>&1 || fail "heif-enc cannot make a HEIC photo"
refused=$("$batch" --photo "$heic_photo" --year 2027 --month 1 --save "$work/heic-photo.BMP" 2>&1) &&
  fail "$batch read a HEIC photo without pomurino-heif"
grep -q "pomurino-heif" <<<"$refused" || fail "a HEIC photo without pomurino-heif says: $refused"
"${dpkg_here[@]}" --install "$heif_deb" >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg cannot install $(basename "$heif_deb") into the throwaway root"; }
"$batch" --photo "$heic_photo" --year 2027 --month 1 --save "$work/heic-photo.BMP" >/dev/null ||
  fail "$batch on a HEIC photo with pomurino-heif ended with status $?"
check_desktop "$root/usr/bin/pomurino" installed-desktop
# The installed window loads a bitmap photo through its dialog, under a
# window manager, as the desktop tests drive the build's own.
bash "$source_dir/tests/desktop/photo_dialog.sh" "$root/usr/bin/pomurino" "$x_helper" \
  "$source_dir/tests/data/bmpsuite/good/rgb24.bmp" >"$work/photo-dialog.log" 2>&1 ||
  { cat "$work/photo-dialog.log" >&2; fail "the installed window does not load a bitmap photo"; }

"${dpkg_here[@]}" --purge pomurino-heif pomurino >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg cannot remove pomurino from the throwaway root"; }
tree_state "$root" >"$work/root-after"
diff "$work/root-before" "$work/root-after" >&2 ||
  fail "the throwaway root differs after the package is removed"

system_dpkg_state >"$work/system-after"
diff "$work/system-before" "$work/system-after" >&2 ||
  fail "the machine's dpkg database changed while the test ran"

echo "package checks passed: $(basename "$deb")"
