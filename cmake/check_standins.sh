#!/usr/bin/env bash
# Checks which stand-ins the engine library and the programs link: every stand-in is marked
# (platform/standin.h), and a file that links one not named in ALLOWED fails the check.
#   check_standins.sh READELF ALLOWED FILE...   (ALLOWED: names separated by commas)
# Prints each file's stand-ins. readelf lists a file's symbol tables without sorting them, several
# times faster than nm on a program that holds the whole engine.
set -euo pipefail
readelf_tool=$1
allowed=",$2,"
shift 2
bad=0
for file in "$@"; do
  [ -f "$file" ] || { echo "missing: $file"; bad=$((bad + 1)); continue; }
  names=$("$readelf_tool" -sW "$file" 2>/dev/null |
    awk 'NF >= 8 && $1 ~ /^[0-9]+:$/ && $NF ~ /^orv_standin_/ { sub(/^orv_standin_/, "", $NF); print $NF }' | sort -u)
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
