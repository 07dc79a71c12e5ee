#!/usr/bin/env bash
# Checks that the engine's static floors link downward only: every symbol a floor references that
# some floor defines is defined by that floor or one below it. A lower floor reaches a higher one
# only through a seam table it owns, which the higher floor fills in at engine initialisation, so
# no reference of it names the higher floor's symbols.
#   check_link_layers.sh READELF LIB... (the floors' archives, lowest first)
# Prints every reference that runs back up, with the object that makes it, and fails when there
# is one. readelf lists an archive's symbol tables without sorting or classifying them, many times
# faster than nm; the symbols counted are nm's U (global, undefined) and T, D, R and B (global,
# defined in a section, not an indirect function).
set -euo pipefail
readelf_tool=$1
shift
# One readelf lists every archive's symbol tables, each object headed "File: <archive>(<object>)";
# an archive's rank is its place in the arguments (the first input of the awk below). Defined and
# undefined symbols, one "rank kind symbol object" line each; a symbol line reads "Num: Value Size
# Type Bind Vis Ndx Name".
"$readelf_tool" -sW "$@" 2>/dev/null | awk '
  NR == FNR { rank[$0] = FNR - 1; next }
  /^File: / {
    path = substr($0, 7); obj = path; sub(/\([^(]*\)$/, "", path); sub(/^.*\(/, "", obj); sub(/\)$/, "", obj)
    r = rank[path]; lib = path; sub(/^.*\//, "", lib); next }
  NF == 8 && $1 ~ /^[0-9]+:$/ && $5 == "GLOBAL" {
    if ($7 == "UND") print r, "U", $8, lib "(" obj ")"
    else if ($7 != "ABS" && $7 != "COM" && $4 != "IFUNC") print r, "D", $8, lib }' <(printf '%s\n' "$@") - | awk '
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
