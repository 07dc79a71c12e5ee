#!/usr/bin/env bash
# Times kezline on the 10,000-point microstrip sweep of examples/kez/microstrip_sweep_10000.txt
# against the plain reference program of bench/kezline (the same model calls, kezline's row a
# point by one snprintf, stdout and a log), and prints both times and their ratio; bench/peers.sh
# times the same pair in interleaved runs and checks that their rows agree.
# Usage: scripts/kezline-sweep-speed.sh [build-dir], with kezline and kezline_sweep_reference built
# there (a Release build is meant).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
kezline=$build/bin/kezline
reference=$build/bench/kezline/kezline_sweep_reference
deck=$root/examples/kez/microstrip_sweep_10000.txt
for p in "$kezline" "$reference"; do
  [ -x "$p" ] || { echo "build $p first (cmake --build $build --target kezline kezline_sweep_reference)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
best() { # the best of five runs, in milliseconds
  local best=999999 t
  for _ in 1 2 3 4 5; do
    local s=$(date +%s%N)
    "$@" > /dev/null
    t=$(( ($(date +%s%N) - s) / 1000000 ))
    (( t < best )) && best=$t
  done
  echo "$best"
}
k=$(KEZ_LOG_DIR=$work WXERRMSGDIR=$root/messages best "$kezline" "$deck")
r=$(best "$reference" "$work/reference.log")
echo "kezline   ${k} ms"
echo "reference ${r} ms"
awk -v k="$k" -v r="$r" 'BEGIN { if (r < 1) r = 1; printf "ratio     %.2f\n", k / r }'
