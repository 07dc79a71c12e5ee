#!/usr/bin/env bash
# Checks that the engine's static floors link downward only: every symbol a floor references that
# some floor defines is defined by that floor or one below it. A lower floor reaches a higher one
# only through a seam table it owns, which the higher floor fills in at engine initialisation, so
# no reference of it names the higher floor's symbols.
#   check_link_layers.sh NM LIB... (the floors' archives, lowest first)
# Prints every reference that runs back up, with the object that makes it, and fails when there
# is one.
set -euo pipefail
nm_tool=$1
shift
rank=0
for lib in "$@"; do
  # Defined (text, data, read-only, bss) and undefined symbols, one "rank kind symbol object" line each.
  "$nm_tool" -A "$lib" 2>/dev/null | awk -v r="$rank" -v lib="$(basename "$lib")" '
    { sym = $NF; kind = $(NF - 1); split($1, parts, ":"); obj = parts[2]
      if (kind == "U") print r, "U", sym, lib "(" obj ")"
      else if (kind ~ /^[TDRB]$/) print r, "D", sym, lib }'
  rank=$((rank + 1))
done | awk '
  $2 == "D" { if (!($3 in def) || $1 < def[$3]) { def[$3] = $1; where[$3] = $4 } next }
  { ref[NR] = $0 }
  END {
    bad = 0
    for (i in ref) {
      split(ref[i], f, " ")
      if ((f[3] in def) && def[f[3]] > f[1]) { print "up: " f[4] " uses " f[3] " of " where[f[3]]; bad++ }
    }
    if (bad > 0) { print bad " references run back up"; exit 1 }
    print "the floors link downward only"
  }' | { if command -v c++filt >/dev/null; then c++filt; else cat; fi; }
