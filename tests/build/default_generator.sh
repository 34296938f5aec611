#!/usr/bin/env bash
# A plain configure with CMake's default generator (Makefiles on Linux), no
# build type and no options, as a newcomer types it: the program must build
# and install. Ninja makes the folders of its outputs itself and Make does
# not, so a rule that forgets one fails only here.
#
#   default_generator.sh SOURCE_FOLDER
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

jobs=$(nproc)
((jobs > 4)) && jobs=4
# Generator and build type come from nothing but CMake's own defaults.
env -u CMAKE_GENERATOR -u CMAKE_BUILD_TYPE cmake -S "$source_dir" -B "$work/build" \
  -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring failed"; }
grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$work/build/CMakeCache.txt" ||
  fail "the default generator is not Unix Makefiles here: $(grep '^CMAKE_GENERATOR:' "$work/build/CMakeCache.txt")"
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "building with Make failed"; }
DESTDIR=$work/root cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "installing failed"; }
for file in bin/pomurino bin/pomurino-batch share/man/man1/pomurino-batch.1.gz \
  share/man/ja/man1/pomurino-batch.1.gz share/applications/io.github.pomurino.Pomurino.desktop; do
  [[ -e $work/root/usr/local/$file ]] || fail "the install has no /usr/local/$file"
done
"$work/root/usr/local/bin/pomurino-batch" --year 2027 --month 1 --export "$work/page.BMP" >/dev/null ||
  fail "the installed pomurino-batch cannot make a page"
echo "PASS"
