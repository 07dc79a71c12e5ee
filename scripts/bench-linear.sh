#!/usr/bin/env bash
# Times the linear analysis (lindump, whole process) against ngspice's AC analysis (ngspice -b) on
# the same ladder networks: LC ladders and LC ladders with lossless lines between the sections, of
# 10, 100 and 1,000 sections, at 101 and 1,001 frequency points. Before timing it checks that both
# give the same S21 at three frequencies of every network. Prints the median wall time of each
# program over several runs, the two taking turns, and the ratio ours / ngspice of wall time and of
# processor time; it ends with the ratios of the LC ladder at 10, 100 and 1,000 sections.
# Usage: scripts/bench-linear.sh [build-dir]   (default build/release, configured from the release
# preset when absent); ORV_BENCH_RUNS sets the number of runs per median (default 11). Processor
# time comes from perf stat where perf is installed and allowed to count, else from `time`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${ORV_BENCH_RUNS:-11}

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = "$root/build/release" ]; then
    (cd "$root" && cmake --preset release >/dev/null)
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
fi
cmake --build "$build" --target lindump ladder_gen >/dev/null 2>&1 || cmake --build "$build" --target lindump ladder_gen
lindump=$build/bin/lindump
gen=$build/bench/linear/ladder_gen
export WXERRMSGDIR=$root/messages

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ngspice, the timing of runs, medians and the S21 check.
source "$root/bench/lib.sh"
bench_need_ngspice

status=0
echo "S21 check, ours against ngspice: the largest differences at 10, 510 and 1,010 MHz. |S21| must agree"
echo "within 2e-6. Reduced blocks are stored in single precision, so the angle through many instances of"
echo "one block drifts (about 0.02 degrees per hundred sections of the line ladder):"
for kind in lc tl; do
  for n in 10 100 1000; do
    base=$("$gen" "$kind" "$n" 101 "$work")
    "$lindump" "$base.ckt" >"$base.ours"
    ngspice -b "$base.cir" >/dev/null 2>&1
    name=$(echo "$kind$n" | tr a-z A-Z)
    bench_ours_s21 "$base.ours" "$name" >"$base.a"
    bench_s21_agree "$kind$n" "$base.a" "$base.s21" || status=1
  done
done

echo
echo "Median wall time of whole runs (the two programs take turns, so that both meet the same load of"
echo "the machine) and the ratio ours / ngspice; the last column is the ratio of processor time (user +"
echo "system), which a loaded machine disturbs less:"
printf '%-24s %7s %12s %12s %8s %8s\n' network points "ours ms" "ngspice ms" ratio "cpu"
declare -A summary
for kind in lc tl; do
  for n in 10 100 1000; do
    for points in 101 1001; do
      base=$("$gen" "$kind" "$n" "$points" "$work")
      a=() b=() ca=() cb=()
      for ((i = 0; i < runs; i++)); do
        read -r w c < <(bench_timed "$lindump" "$base.ckt")
        a+=("$w") ca+=("$c")
        read -r w c < <(bench_timed ngspice -b "$base.cir")
        b+=("$w") cb+=("$c")
      done
      ours=$(bench_median "${a[@]}")
      theirs=$(bench_median "${b[@]}")
      cours=$(bench_median "${ca[@]}")
      ctheirs=$(bench_median "${cb[@]}")
      label="LC ladder $n"
      [ "$kind" = tl ] && label="LC+line ladder $n"
      row=$(awk -v l="$label" -v p="$points" -v a="$ours" -v b="$theirs" -v ca="$cours" -v cb="$ctheirs" \
        'BEGIN { printf "%-24s %7d %12.1f %12.1f %8.2f %8.2f", l, p, a, b, (b > 0 ? a / b : 0), (cb > 0 ? ca / cb : 0) }')
      echo "$row"
      summary[$kind.$n.$points]=$(echo "$row" | awk '{ print $(NF - 1) " (cpu " $NF ")" }')
    done
  done
done
echo
echo "Ratio ours / ngspice of the LC ladder at 1,001 points (wall, and processor time):"
for n in 10 100 1000; do
  printf '  %5s sections  %s\n' "$n" "${summary[lc.$n.1001]}"
done
exit $status
