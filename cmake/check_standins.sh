#!/usr/bin/env bash
# Checks which stand-ins the engine library and the programs link: every stand-in is marked
# (platform/standin.h), and a file that links one not named in ALLOWED fails the check.
#   check_standins.sh READELF ALLOWED FILE...   (ALLOWED: names separated by commas)
# Prints each file's stand-ins. One readelf lists the symbol tables of all the files, without
# sorting them: many times faster than nm once per file on programs that hold the whole engine.
set -euo pipefail
readelf_tool=$1
allowed=",$2,"
shift 2
bad=0
present=()
for file in "$@"; do
  if [ -f "$file" ]; then present+=("$file"); else echo "missing: $file"; bad=$((bad + 1)); fi
done
# "name<tab>file" for every mark; readelf heads each file's tables with "File: <file>".
declare -A marks=()
if [ "${#present[@]}" -gt 0 ]; then
  while IFS=$'\t' read -r name file; do
    marks[$file]+=" $name"
  done < <("$readelf_tool" -sW "${present[@]}" 2>/dev/null | awk '
    /^File: / { file = substr($0, 7); next }
    NF >= 8 && $1 ~ /^[0-9]+:$/ && $NF ~ /^orv_standin_/ { name = $NF; sub(/^orv_standin_/, "", name); print name "\t" file }' |
    sort -u)
fi
for file in "${present[@]}"; do
  names="${marks[$file]:-}"
  for name in $names; do
    if [[ "$allowed" != *",$name,"* ]]; then
      echo "$(basename "$file") links the stand-in $name"
      bad=$((bad + 1))
    fi
  done
  [ -z "$names" ] || echo "$(basename "$file"): $(echo $names)"
done
if [ "$bad" -gt 0 ]; then
  echo "$bad stand-ins are linked that the build does not allow"
  exit 1
fi
echo "only the allowed stand-ins are linked"
