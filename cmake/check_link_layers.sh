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
#
#   check_link_layers.sh --rooms READELF LIST...
# The same within an area, room by room: no object of a room references a symbol that only a
# higher room of the same area defines. A LIST file names one area's rooms and objects: its first
# line "<area> <room>,<room>,..." (lowest first, "." the area's own folder, rooms joined by "+"
# on one floor), then one object a line, whose room is the folder after its target's
# "<name>.dir/" (or "." for an object directly there), or "<room> <object>" to place an object
# explicitly. LIST files of one area add up. An
# object of a room the order does not name is left out.
set -euo pipefail
if [[ ${1:-} == --rooms ]]; then
  readelf_tool=$2
  shift 2
  # "object area rank" for every object of an ordered room.
  placed=$(awk '
    FNR == 1 {
      area = $1; n = split($2, order, ",")
      for (i = 1; i <= n; i++) { m = split(order[i], same, "+"); for (j = 1; j <= m; j++) rank[area, same[j]] = i - 1 }
      next }
    NF == 0 { next }
    {
      if (NF >= 2) { room = $1; obj = $2 }
      else {
        obj = $1; rel = obj; sub(/^.*\.dir\/(\.\/)*/, "", rel)
        room = index(rel, "/") ? substr(rel, 1, index(rel, "/") - 1) : "."
      }
      if ((area, room) in rank) print obj, area, rank[area, room], room }' "$@")
  if [[ -z $placed ]]; then
    echo "no object of an ordered room to check"
    exit 1
  fi
  mapfile -t objects < <(cut -d' ' -f1 <<<"$placed")
  # readelf heads each file "File: <object>" only when it lists more than one.
  { if ((${#objects[@]} == 1)); then echo "File: ${objects[0]}"; fi; "$readelf_tool" -sW "${objects[@]}"; } | awk '
    NR == FNR { area[$1] = $2; rank[$1] = $3; room[$1] = $4; next }
    /^File: / { obj = substr($0, 7); shown = obj; sub(/^.*\.dir\/(\.\/)*/, "", shown); next }
    NF == 8 && $1 ~ /^[0-9]+:$/ && $5 == "GLOBAL" {
      if ($7 == "UND") print area[obj], rank[obj], "U", $8, shown
      else if ($7 != "ABS" && $7 != "COM" && $4 != "IFUNC") print area[obj], rank[obj], "D", $8, room[obj] }' \
    <(printf '%s\n' "$placed") - | awk '
    $3 == "D" { k = $1 SUBSEP $4; if (!(k in def) || $2 < def[k]) { def[k] = $2; where[k] = $5 } next }
    { ref[NR] = $0 }
    END {
      bad = 0
      for (i in ref) {
        split(ref[i], f, " ")
        k = f[1] SUBSEP f[4]
        if ((k in def) && def[k] > f[2]) { print "up: " f[1] "/" f[5] " uses " f[4] " of " f[1] "/" where[k]; bad++ }
      }
      if (bad > 0) { print bad " references run up a room"; exit 1 }
      print "the rooms link downward only"
    }' | { if command -v c++filt >/dev/null; then c++filt; else cat; fi; }
  exit 0
fi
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
