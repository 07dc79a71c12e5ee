#!/usr/bin/env bash
# What the per-line relative test (CTRL hbreltol) costs and buys at the default options: each
# small-drive stage of tools/hbdump/testdata/small_drive and the one-tone examples of examples/hb,
# solved by hbdump three ways:
#   before  the error norm alone (hbreltol=0), as runs stopped before the per-line test existed;
#   after   the defaults (hbtol 1e-6 and hbreltol 1e-4);
#   tight   hbtol=1e-13, hbreltol=0, maxiter=5000: the reference.
# Prints, per case and way, the Newton iterations, the median wall time of the whole process and
# the largest deviation of a device-port line's magnitude from the reference, relative to that
# line (lines 120 dB and more below the largest of their port left out), also in dB.
# Usage: scripts/bench-hb-accuracy.sh [build-dir]   (default build/release); ORV_BENCH_RUNS sets the
# runs per median (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${ORV_BENCH_RUNS:-7}
cmake --build "$build" --target hbdump >/dev/null
hbdump=$build/bin/hbdump
export WXERRMSGDIR=$root/messages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case: a circuit file and the analysis kind
cases=()
for f in "$root"/tools/hbdump/testdata/small_drive/*.ckt; do cases+=("$f 5"); done
for f in diode_rect diode_cap diode_dc; do cases+=("$root/examples/hb/$f.ckt 5"); done
cases+=("$root/examples/hb/osc_negres.ckt 2")

# One way of one case: copies the file with its CTRL lines, runs it once for the lines, then
# `runs` times for the median.
solve() { # name file kind ctrl-lines out
  local name=$1 file=$2 kind=$3 ctrl=$4 out=$5
  local ckt=$work/$name.ckt
  cp "$file" "$ckt"
  [ -n "$ctrl" ] && printf 'CTRL\n%b\nEND\n' "$ctrl" >>"$ckt"
  (cd "$work" && "$hbdump" --no-options "$ckt" "$kind" >"$out" 2>&1) || true
  local times=()
  for ((r = 0; r < runs; r++)); do
    local t0 t1
    t0=$(date +%s%N)
    (cd "$work" && "$hbdump" --no-options "$ckt" "$kind" >/dev/null 2>&1) || true
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" >"$out.time"
}

printf '%-16s %-7s %10s %10s %12s %10s\n' case way iters "time us" "max dev" "dB"
for c in "${cases[@]}"; do
  read -r file kind <<<"$c"
  name=$(basename "$file" .ckt)
  solve "$name.tight" "$file" "$kind" "  hbtol=1e-13\n  hbreltol=0\n  maxiter=5000" "$work/$name.tight"
  solve "$name.before" "$file" "$kind" "  hbreltol=0" "$work/$name.before"
  solve "$name.after" "$file" "$kind" "" "$work/$name.after"
  for way in before after; do
    python3 - "$work/$name.$way" "$work/$name.tight" "$name" "$way" "$(cat "$work/$name.$way.time")" <<'EOF'
import sys
def lines(path):
    out, iters = {}, -1
    for l in open(path):
        w = l.split()
        if w and w[0] == 'reason' and 'iterations' in w:
            iters = int(w[w.index('iterations') + 1])
        if len(w) >= 4 and w[0] in ('state', 'current'):
            out[(w[0], int(w[1]), int(w[2]))] = float(w[3]) if w[3] != 'nan' else float('nan')
    return out, iters
run, iters = lines(sys.argv[1])
ref, _ = lines(sys.argv[2])
largest = {}
for (q, p, k), m in ref.items():
    largest[(q, p)] = max(largest.get((q, p), 0.0), m)
dev = 0.0
for key, m in ref.items():
    top = largest[key[:2]]
    if top > 0 and m >= 1e-6 * top and key in run:
        dev = max(dev, abs(run[key] - m) / m)
import math
db = 20 * math.log10(1 + dev) if dev == dev else float('nan')
print('%-16s %-7s %10d %10s %12.2e %10.5f' % (sys.argv[3][:16], sys.argv[4], iters, sys.argv[5], dev, db))
EOF
  done
done
