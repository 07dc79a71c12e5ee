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

if ! command -v ngspice >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends ngspice
fi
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

# Wall time and processor time of one run, both in tenths of a millisecond, output thrown away:
# "wall cpu". With perf, from its counters (task-clock: the processor time of the run, to the
# microsecond; elapsed: the run's own wall time); without it, from the shell's clock and `time`,
# whose processor time has a resolution of one millisecond: too coarse for runs of a few.
timed() {
  if [ -n "$perf" ]; then
    perf stat -e task-clock -o "$work/perf.txt" -- "$@" >/dev/null 2>&1
    awk '/task-clock/ { gsub(",", "", $1); p = $1 } /time elapsed/ { w = $1 * 1000 }
      END { printf "%d %d\n", w * 10 + 0.5, p * 10 + 0.5 }' "$work/perf.txt"
    return
  fi
  local s e cpu TIMEFORMAT='%3U %3S'
  s=$(date +%s%N)
  cpu=$({ time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%d", ($1 + $2) * 10000 + 0.5 }')
  e=$(date +%s%N)
  echo "$(( (e - s) / 100000 )) $cpu"
}
perf=
if command -v perf >/dev/null 2>&1 && perf stat -e task-clock -o /dev/null -- true >/dev/null 2>&1; then
  perf=perf
fi

# The median of tenths in milliseconds.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 10 }'
}

# |S21| and its angle from lindump's block of the printed circuit: frequency magnitude degrees.
ours_s21() { # <lindump output> <circuit name, upper case>
  awk -v head="sparams $2 2" '/^sparams / { on = ($0 == head); next } on && NF == 9 { print $1, $4, $5 }' "$1"
}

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
    ours_s21 "$base.ours" "$name" >"$base.a"
    if ! awk -v label="$kind$n" 'NR == FNR { m[sprintf("%.0f", $1)] = $2; a[sprintf("%.0f", $1)] = $3; next }
      { f = sprintf("%.0f", $1)
        if (f != "10000000" && f != "510000000" && f != "1010000000") next
        if (!(f in m)) { print "  " label ": no value of ours at " f; bad = 1; next }
        dm = m[f] - $2; if (dm < 0) dm = -dm
        da = a[f] - $3 * 45 / atan2(1, 1); da = da - 360 * int(da / 360); if (da < 0) da = -da
        if (da > 180) da = 360 - da
        if (dm > worstm) worstm = dm
        if (da > worsta) worsta = da
        ++seen }
      END { ok = seen == 3 && worstm <= 2e-6 && !bad
            printf("  %-7s |S21| %.1e  angle %.4f deg%s%s\n", label, worstm, worsta, (ok ? "" : "  |S21| DIFFERS"),
              (worsta > 0.01 ? "  (angle beyond 0.01 deg)" : ""))
            exit !ok }' "$base.a" "$base.s21"; then
      status=1
    fi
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
        read -r w c < <(timed "$lindump" "$base.ckt")
        a+=("$w") ca+=("$c")
        read -r w c < <(timed ngspice -b "$base.cir")
        b+=("$w") cb+=("$c")
      done
      ours=$(median "${a[@]}")
      theirs=$(median "${b[@]}")
      cours=$(median "${ca[@]}")
      ctheirs=$(median "${cb[@]}")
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
