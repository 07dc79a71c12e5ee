#!/bin/sh
# Runs kezline and the given kez85 test programs under a comma-decimal locale: numbers in decks,
# reports, result lines and documents must still carry ".". Usage: work-dir kezline deck test...
set -u
work=$1; kezline=$2; deck=$3; shift 3
mkdir -p "$work"
locale=de_DE.UTF-8
if [ -z "$(locale -a 2>/dev/null | grep -i '^de_DE\.utf-\?8$')" ]; then
  # No comma locale installed: build one privately.
  mkdir -p "$work/loc"
  localedef -i de_DE -f UTF-8 "$work/loc/$locale" >/dev/null 2>&1
  export LOCPATH="$work/loc"
  LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/glibc_locale.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export LSAN_OPTIONS
  if [ ! -f "$work/loc/$locale/LC_NUMERIC" ]; then
    echo "no comma-decimal locale could be made" >&2
    exit 1
  fi
fi
export LANG=$locale LC_ALL=$locale
status=0
out=$("$kezline" "$deck" 2>&1)
if ! printf '%s\n' "$out" | grep -q '^#Z0=[0-9]*\.[0-9]'; then
  echo "kezline under $locale:"; printf '%s\n' "$out"; status=1
fi
if printf '%s\n' "$out" | grep -q '^#.*=[-0-9]*,[0-9]'; then
  echo "kezline wrote a comma in a result line"; status=1
fi
for t in "$@"; do
  "$t" || { echo "$t failed under $locale"; status=1; }
done
exit $status
