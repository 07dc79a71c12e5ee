#!/usr/bin/env bash
# Times the fixed costs of a small run as whole processes: qjeng's linear run of a one-resistor file
# that solves nothing (process start, loading libqjeng.so, reading, the run's files), the
# harmonic-balance run of a diode limiter (two antiparallel diodes, 14 harmonics of 1 GHz) warm and
# cold (its display file removed first), and ngspice's transient of the same limiter at equal
# accuracy (.tran 5p 5n at our 298 K). Each is measured with perf stat over several runs, in rounds
# that take turns; prints the median over the rounds of processor time (user + system) and of wall
# time, the machine's load average, and the limiter's ratios ours / ngspice.
# Usage: scripts/bench-start.sh [build-dir]   (default build/release); ORV_BENCH_RUNS runs per
# perf stat (default 20), ORV_BENCH_ROUNDS rounds (default 3). Needs perf and ngspice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${ORV_BENCH_RUNS:-20}
rounds=${ORV_BENCH_ROUNDS:-3}
for tool in perf ngspice; do
  command -v "$tool" >/dev/null 2>&1 || { echo "bench-start.sh: $tool is not installed" >&2; exit 1; }
done
cmake --build "$build" --target qjeng_host qjeng >/dev/null
qjeng=$build/bin/qjeng
export WXERRMSGDIR=$root/messages

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >empty.ckt <<'EOF'
* one resistor
BLK
  RES 1 2 R=50
  one: 2POR 1 2
END
FREQ
  STEP 1GHZ 2GHZ 1GHZ
END
EOF
cp "$root/engine/api/testdata/limiter.ckt" lim.ckt
cat >lim.cir <<'EOF'
* the limiter for the transient peer: 1 V cosine at 1 GHz behind 50 Ohm
.options temp=24.85 tnom=24.85
V1 s 0 SIN(0 1 1G 0 0 90)
R1 s 1 50
D1 1 0 DL
D2 0 1 DL
.model DL D(IS=1e-14 N=1)
.tran 5p 5n
.four 1G 3 v(1)
.end
EOF
printf '#!/bin/sh\nrm -f %s/lim.dsp\n' "$work" >cold.sh
chmod +x cold.sh
"$qjeng" nonlinear lim.ckt 5 >/dev/null

# "processor wall" in milliseconds of one perf stat over $runs runs.
measure() {
  perf stat -r "$runs" -e task-clock "$@" 2>&1 >/dev/null |
    awk '/task-clock/ { p = $1 } /time elapsed/ { w = $1 * 1000 } END { printf "%.3f %.3f\n", p, w }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] }'; }

declare -A proc wall
cases=(empty warm cold ngspice)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; ++r)); do
  for c in "${cases[@]}"; do
    case $c in
    empty) m=$(measure "$qjeng" linear empty.ckt) ;;
    warm) m=$(measure "$qjeng" nonlinear lim.ckt 5) ;;
    cold) m=$(measure --pre="$work/cold.sh" "$qjeng" nonlinear lim.ckt 5) ;;
    ngspice) m=$(measure ngspice -b lim.cir) ;;
    esac
    proc[$c]+="${m%% *} "
    wall[$c]+="${m##* } "
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %12s %10s\n' "case (median of $rounds x $runs)" "processor ms" "wall ms"
declare -A pm wm
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  pm[$c]=$(median ${proc[$c]})
  # shellcheck disable=SC2086
  wm[$c]=$(median ${wall[$c]})
  printf '%-28s %12s %10s\n' "$c" "${pm[$c]}" "${wm[$c]}"
done
awk -v w="${pm[warm]}" -v c="${pm[cold]}" -v n="${pm[ngspice]}" -v cw="${wm[cold]}" -v nw="${wm[ngspice]}" \
  'BEGIN { printf "limiter ours / ngspice, processor: warm %.2f, cold %.2f; wall, cold: %.2f\n", w / n, c / n, cw / nw }'
