#!/usr/bin/env bash
# Every manual page the package installs, read with man as a user reads it,
# in the C locale (groff's ascii device, no Japanese) and in ja_JP.UTF-8:
# troff has nothing to warn about, and the English pages keep their Japanese
# words in UTF-8 and write them in Latin letters in C.
#
#   packaging/test-manuals.sh LOCPATH PAGE...
#
# LOCPATH holds a ja_JP.UTF-8 locale (the build makes one), for machines
# without it.
set -euo pipefail
locpath=$1
shift
status=0
for page in "$@"; do
  for locale in C ja_JP.UTF-8; do
    warnings=$(LOCPATH=$locpath LANG=$locale LC_ALL=$locale MANWIDTH=80 \
      man --warnings -l "$page" 2>&1 >/dev/null) || true
    if [[ -n $warnings ]]; then
      echo "FAIL: $page under $locale:" >&2
      echo "$warnings" | head -n 10 >&2
      status=1
    fi
    text=$(LOCPATH=$locpath LANG=$locale LC_ALL=$locale MANWIDTH=80 man -l "$page" 2>/dev/null)
    case $page in
      */ja/*) japanese=yes ;;
      *) japanese=no ;;
    esac
    if [[ $locale == C ]]; then
      if LC_ALL=C grep -q $'[\x80-\xff]' <<<"$text"; then
        echo "FAIL: $page under C shows bytes an ASCII terminal cannot" >&2
        status=1
      fi
    elif ! grep -q 'ポムリノ\|ｼﾞｪｲﾍﾟｸﾞ' <<<"$text" && [[ $japanese == yes || $page == *pomurino-batch* ]]; then
      echo "FAIL: $page under $locale lost its Japanese words" >&2
      status=1
    fi
    [[ $locale == C && $page != */ja/* ]] && ! grep -q 'Pomurino\|jeipegu' <<<"$text" &&
      { echo "FAIL: $page under C has no Latin form of its Japanese words" >&2; status=1; }
  done
done
exit "$status"
