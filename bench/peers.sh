#!/usr/bin/env bash
# Ours against a peer on the same work, from the release build as it stands (it builds nothing):
# ngspice on the same circuits, and for the line calculator, which no peer program runs, a plain
# program making the same model calls. First a check that both give the same answer, then pairs of
# whole runs taking turns (ours, then the peer's), and per case the median of the pairs' ratios
# ours / peer, of wall time and of processor time, with the least and the largest ratio of the
# pairs (the spread).
#   ladders     lindump FILE against ngspice's AC analysis (ngspice -b), the LC ladder of 100 and
#               1,000 sections in blocks of ten sections, 1,001 points (bench/linear's generator);
#               |S21| within 2e-6 at 10, 510 and 1,010 MHz.
#   one tone    qjeng nonlinear on the bipolar stage of examples/hb/ce_amp.ckt against ngspice's
#               transient of ce_amp.cir (to steady state, then its Fourier lines): the power of
#               the first three harmonics into the load within 0.01 dB.
#   two tones   hbdump on the bipolar stage of tools/hbdump/testdata/small_drive/ce_two_tone.ckt
#               (5 mV at 100 and 110 MHz) against ngspice's transient of ce_two_tone.cir (1.1 us at
#               1 ps; it writes the collector voltage): the lines at 90, 100, 110 and 120 MHz,
#               from the last two whole periods of 10 MHz, within 0.01 dB.
#   noise       hbdump's noise figure of the bipolar stage of tools/hbdump/testdata/device_noise/
#               ce.ckt at 10 MHz against ngspice's .noise and .ac analyses of ce.cir at 10 MHz: the
#               noise figure with the source at 290 K and the gain within 0.01 dB.
#   oscillator  qjeng nonlinear with the oscillator search (kind 2) on examples/hb/osc_negres.ckt (a
#               diode-limited negative resistance, 15 harmonics) and osc_pair.ckt (a cross-coupled
#               bipolar pair, 25 harmonics) against ngspice's transient of osc_negres.cir and
#               osc_pair.cir, run to their steady state: the frequency (ours the fundamental line of
#               the results file, ngspice's from the rising zero crossings of the waveform it writes)
#               within 0.1 %.
#   kezline     kezline's 10,000-point microstrip sweep (examples/kez/microstrip_sweep_10000.txt)
#               against bench/kezline's plain reference (kezline_sweep_reference: the same model
#               calls and kezline's row a point, to standard output and a log): all 10,000 rows,
#               each number within one unit of its last digit (they differ only where a value
#               lies on a rounding tie, which kezline's fields round away from zero).
# Usage: bench/peers.sh [build-dir]   (default build/release, as `cmake --build --preset release`
# leaves it). ORV_BENCH_RUNS pairs per case (default 11; 0: the checks alone); the two-tone
# transient takes seconds a run, so that case takes ORV_BENCH_SLOW_RUNS pairs (default 3; 0: the
# case is left out). Processor time comes from perf stat where perf is installed and allowed to
# count, else from `time`. Exits 1 when a check fails, 77 when ngspice is missing and may not be
# installed (ORV_BENCH_NO_INSTALL=1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${ORV_BENCH_RUNS:-11}
slow_runs=${ORV_BENCH_SLOW_RUNS:-3}
lindump=$build/bin/lindump qjeng=$build/bin/qjeng hbdump=$build/bin/hbdump kezline=$build/bin/kezline
gen=$build/bench/linear/ladder_gen sweep_reference=$build/bench/kezline/kezline_sweep_reference
for program in "$lindump" "$qjeng" "$hbdump" "$kezline" "$gen" "$sweep_reference"; do
  if [ ! -x "$program" ]; then
    echo "peers.sh: $program is missing: build first (cmake --build --preset release)" >&2
    exit 1
  fi
done
export WXERRMSGDIR=$root/messages

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEZ_LOG_DIR=$work/kezlog # kezline's session log
source "$root/bench/lib.sh"
if ! bench_need_ngspice; then
  echo "peers.sh: ngspice is not installed" >&2
  exit 77
fi
cd "$work"

# 10 log10 of a ratio of powers.
db() { awk -v x="$1" 'BEGIN { printf "%.4f", (x > 0 ? 10 * log(x) / log(10) : -999) }'; }
# Whether a and b are numbers with |a - b| <= tol; prints the row of the check.
agree() { # <label> <a> <b> <tol>
  awk -v l="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN { number = "^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$"
    d = a - b; if (d < 0) d = -d; ok = a ~ number && b ~ number && d <= t
    printf "  %-34s ours %-12s ngspice %-12s %s\n", l, a, b, (ok ? "" : "DIFFERS"); exit !ok }'
}

status=0
echo "Checks, ours against ngspice:"

# The ladders: lindump's S21 against the .s21 file of ngspice's run.
ladders=()
for n in 100 1000; do
  base=$("$gen" lc "$n" 1001 "$work")
  "$lindump" "$base.ckt" >"$base.ours"
  ngspice -b "$base.cir" >/dev/null 2>&1
  bench_ours_s21 "$base.ours" "LC$n" >"$base.a"
  bench_s21_agree "lc$n" "$base.a" "$base.s21" || status=1
  ladders+=("$base")
done

# One tone: the output power of harmonics 1 to 3 (dBm), and ngspice's Fourier lines of the load
# voltage as power into its 50 ohms.
cp "$root/examples/hb/ce_amp.ckt" "$root/examples/hb/ce_amp.cir" "$work/"
"$qjeng" nonlinear ce_amp.ckt 5 >amp.ours 2>&1 || true
ngspice -b ce_amp.cir >amp.peer 2>&1 || true
for k in 1 2 3; do
  ours=$(awk -v k="$k" '/OUTPUT POWER +PORT +2 \(HARM #/ { h = $0; sub(/.*HARM # */, "", h); sub(/\).*/, "", h)
    if (h + 0 == k) { print $(NF - 1); exit } }' amp.ours)
  peer=$(awk -v k="$k" '/Fourier analysis/ { on = 1; next } on && $1 == k && NF >= 3 {
    printf "%.4f", 10 * log($3 * $3 / 100 / 1e-3) / log(10); exit }' amp.peer)
  agree "one tone, harmonic $k (dBm)" "${ours:-none}" "${peer:-none}" 0.01 || status=1
done

# Two tones: the collector's lines (hbdump's state 2) at the tones and the third-order products,
# and the same lines of ngspice's collector voltage over its last two periods of 10 MHz.
cp "$root/tools/hbdump/testdata/small_drive/ce_two_tone.ckt" "$root/tools/hbdump/testdata/small_drive/ce_two_tone.cir" "$work/"
if [ "$slow_runs" -gt 0 ]; then
  "$hbdump" ce_two_tone.ckt 5 >two.ours 2>&1 || true
  ngspice -b ce_two_tone.cir >/dev/null 2>&1 || true
fi
if [ -s ce_two_tone.dat ]; then
  # Uniform samples (ngspice's linearize): the last 2e-7 s of them, kept as they come.
  awk 'BEGIN { split("9e7 1e8 1.1e8 1.2e8", f, " "); pi = 4 * atan2(1, 1) }
    NR == 1 { t0 = $1 } NR == 2 { n = int(2e-7 / ($1 - t0) + 0.5) }
    NR >= 2 { t[NR % n] = $1; v[NR % n] = $2 } NR == 1 { first = $2 }
    END { for (k = 1; k <= 4; ++k) { re = 0; im = 0
            for (i = 0; i < n; ++i) { a = 2 * pi * f[k] * t[i]; re += v[i] * cos(a); im -= v[i] * sin(a) }
            printf "%s %.12e\n", f[k], 2 * sqrt(re * re + im * im) / n } }' ce_two_tone.dat >two.peer
fi
for f in 9e7 1e8 1.1e8 1.2e8; do
  [ "$slow_runs" -gt 0 ] || break
  ours=$(awk -v f="$f" '$1 == "line" && $5 + 0 == f + 0 { want = $2 } $1 == "state" && $2 == 2 && want != "" && $3 == want {
    print $4; exit }' two.ours)
  peer=$(awk -v f="$f" '$1 + 0 == f + 0 { print $2 }' two.peer 2>/dev/null || true)
  if [ -z "$ours" ] || [ -z "$peer" ]; then
    agree "two tones, line at $f Hz (dBV)" "${ours:-none}" "${peer:-none}" 0 || status=1
  else
    agree "two tones, line at $f Hz (dBV)" "$(db "$(awk -v a="$ours" 'BEGIN { print a * a }')")" \
      "$(db "$(awk -v a="$peer" 'BEGIN { print a * a }')")" 0.01 || status=1
  fi
done

# Noise: hbdump's noise row (gain, noise figure in dB) and ngspice's output noise with the source
# resistor's share of it, both at 298 K, the figure taken with the source at 290 K:
# 10 log10((N - Ns + Ns 290/298) / (Ns 290/298)).
cp "$root/tools/hbdump/testdata/device_noise/ce.ckt" "$work/"
sed -e 's/lin 10 10meg 100meg/lin 1 10meg 10meg/' "$root/tools/hbdump/testdata/device_noise/ce.cir" >ce.cir
"$hbdump" --opt hbtol=1e-12 ce.ckt 1 1 >noise.ours 2>&1 || true
ngspice -b ce.cir >noise.peer 2>&1 || true
read -r ours_gain ours_nf < <(awk '$1 == "noise" { print $6, $7; exit }' noise.ours) || true
read -r peer_gain peer_nf < <(awk '$1 == "onoise_spectrum" { n = $3 * $3 } $1 == "onoise_rs" { s = $3 * $3 }
  $1 == "gain" { g = $3 } END { r = 290 / 298; printf "%.4f %.4f\n", g, 10 * log((n - s + s * r) / (s * r)) / log(10) }' noise.peer) || true
agree "noise, gain at 10 MHz (dB)" "${ours_gain:-none}" "${peer_gain:-none}" 0.01 || status=1
agree "noise, noise figure at 10 MHz (dB)" "${ours_nf:-none}" "${peer_nf:-none}" 0.01 || status=1

# Oscillators: the frequency the search found (the lowest line of the port's spectrum in the results
# file) and ngspice's, from the rising crossings of its waveform's mean.
crossing_frequency() { # <time, value rows>
  awk '{ t[NR] = $1; v[NR] = $2; s += $2 } END { m = s / NR; n = 0
    for (i = 1; i < NR; ++i) if (v[i] < m && v[i + 1] >= m) { u[++n] = t[i] - (v[i] - m) * (t[i + 1] - t[i]) / (v[i + 1] - v[i]) }
    if (n >= 3) printf "%.6e", (n - 1) / (u[n] - u[1]) }' "$1"
}
oscillators=(osc_negres osc_pair)
for name in "${oscillators[@]}"; do
  cp "$root/examples/hb/$name.ckt" "$root/examples/hb/$name.cir" "$work/"
  "$qjeng" nonlinear "$name.ckt" 2 >"$name.ours" 2>&1 || true
  ours=$("$qjeng" trace --results "$name.out" spectrum V1 2>/dev/null | awk 'NR > 2 && $1 > 0 && (f == "" || $1 < f) { f = $1 }
    END { if (f != "") printf "%.6e", f }') || true
  ngspice -b "$name.cir" >"$name.peer" 2>&1 || true
  peer=$([ -s "$name.dat" ] && crossing_frequency "$name.dat" || true)
  tol=$(awk -v p="${peer:-0}" 'BEGIN { printf "%.6e", 1e-3 * p }')
  agree "oscillator $name, frequency (Hz)" "${ours:-none}" "${peer:-none}" "$tol" || status=1
done

# kezline's sweep: the rows of its table (they begin with the frequency, F7.1) against the plain
# reference's, number by number.
echo "Check, kezline against its plain reference:"
sweep_deck=$root/examples/kez/microstrip_sweep_10000.txt
"$kezline" "$sweep_deck" 2>&1 | awk 'NF == 8 && $1 ~ /^[0-9]+\.[0-9]$/' >sweep.ours || true
"$sweep_reference" "$work/reference.log" >sweep.peer 2>&1 || true
awk 'NR == FNR { ours[FNR] = $0; n = FNR; next }
  { ++m; same += ($0 == ours[FNR]); k = split(ours[FNR], a, " ")
    if (k != NF) { bad = 1; next }
    for (i = 1; i <= NF; ++i) { d = a[i] - $i; if (d < 0) d = -d
      unit = index($i, ".") ? 10 ^ -(length($i) - index($i, ".")) : 1
      if (d > unit * 1.000001) bad = 1 } }
  END { ok = n == 10000 && m == 10000 && !bad
        printf "  %-34s ours %-5d rows, reference %-5d, %d identical%s\n", "kezline sweep", n, m, same,
          (ok ? "" : "  DIFFERS"); exit !ok }' sweep.ours sweep.peer || status=1

# Pairs of runs taking turns; prints a row of medians and ratios.
pairs() { # <label> <pairs> <ours command> -- <peer command>
  local label=$1 count=$2 w c i
  shift 2
  local ours=() peer=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  local a=() b=() ca=() cb=()
  for ((i = 0; i < count; i++)); do
    read -r w c < <(bench_timed "${ours[@]}")
    a+=("$w") ca+=("$c")
    read -r w c < <(bench_timed "${peer[@]}")
    b+=("$w") cb+=("$c")
  done
  printf '%-20s %5d %9s %11s   %-24s %s\n' "$label" "$count" "$(bench_median "${a[@]}")" \
    "$(bench_median "${b[@]}")" "$(bench_ratios "${a[@]}" / "${b[@]}" | awk '{ printf "%s (%s-%s)", $1, $2, $3 }')" \
    "$(bench_ratios "${ca[@]}" / "${cb[@]}" | awk '{ printf "%s (%s-%s)", $1, $2, $3 }')"
}

[ "$runs" -gt 0 ] || exit $status
echo
echo "Whole runs in pairs (ours, then the peer's: ngspice, or kezline's plain reference): median wall"
echo "time of each, and the ratio ours / peer of wall time and of processor time (user + system): the"
echo "median of the pairs' ratios, with the least and the largest in brackets."
printf '%-20s %5s %9s %11s   %-24s %s\n' case pairs "ours ms" "peer ms" "wall ratio" "cpu ratio"
pairs "LC ladder 100" "$runs" "$lindump" "${ladders[0]}.ckt" -- ngspice -b "${ladders[0]}.cir"
pairs "LC ladder 1,000" "$runs" "$lindump" "${ladders[1]}.ckt" -- ngspice -b "${ladders[1]}.cir"
pairs "one tone (ce_amp)" "$runs" "$qjeng" nonlinear ce_amp.ckt 5 -- ngspice -b ce_amp.cir
[ "$slow_runs" -gt 0 ] && pairs "two tones" "$slow_runs" "$hbdump" ce_two_tone.ckt 5 -- ngspice -b ce_two_tone.cir
pairs "noise (ce, 10 MHz)" "$runs" "$hbdump" --opt hbtol=1e-12 ce.ckt 1 1 -- ngspice -b ce.cir
pairs "oscillator (negres)" "$runs" "$qjeng" nonlinear osc_negres.ckt 2 -- ngspice -b osc_negres.cir
pairs "oscillator (pair)" "$runs" "$qjeng" nonlinear osc_pair.ckt 2 -- ngspice -b osc_pair.cir
pairs "kezline sweep" "$runs" "$kezline" "$sweep_deck" -- "$sweep_reference" "$work/reference.log"
exit $status
