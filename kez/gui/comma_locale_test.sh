#!/bin/sh
# Runs kezline and the given kez85 test programs under a comma-decimal locale: numbers in decks,
# reports, result lines and documents must still carry ".".
# Usage: work-dir kezline deck test...   (an empty deck skips the kezline check)
#        --prepare work-dir              (makes the private locale ahead, at build time)
set -u
locale=de_DE.UTF-8
installed() { [ -n "$(locale -a 2>/dev/null | grep -i '^de_DE\.utf-\?8$')" ]; }
# Builds the locale beside the others' runs: whoever finishes first puts it in place.
make_private() {
  [ -f "$1/loc/$locale/LC_NUMERIC" ] && return 0
  mkdir -p "$1"
  part=$(mktemp -d "$1/loc.XXXXXX") || return 1
  localedef -i de_DE -f UTF-8 "$part/$locale" >/dev/null 2>&1
  mv -T "$part" "$1/loc" 2>/dev/null || rm -rf "$part"
  [ -f "$1/loc/$locale/LC_NUMERIC" ]
}
if [ "$1" = --prepare ]; then
  installed || make_private "$2" || echo "no comma-decimal locale could be made" >&2
  exit 0
fi
work=$1; kezline=$2; deck=$3; shift 3
if ! installed; then
  if ! make_private "$work"; then
    echo "no comma-decimal locale could be made" >&2
    exit 1
  fi
  export LOCPATH="$work/loc"
  LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/glibc_locale.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export LSAN_OPTIONS
fi
export LANG=$locale LC_ALL=$locale
status=0
if [ -n "$deck" ]; then
  out=$("$kezline" "$deck" 2>&1)
  if ! printf '%s\n' "$out" | grep -q '^#Z0=[0-9]*\.[0-9]'; then
    echo "kezline under $locale:"; printf '%s\n' "$out"; status=1
  fi
  if printf '%s\n' "$out" | grep -q '^#.*=[-0-9]*,[0-9]'; then
    echo "kezline wrote a comma in a result line"; status=1
  fi
fi
for t in "$@"; do
  "$t" || { echo "$t failed under $locale"; status=1; }
done
exit $status
