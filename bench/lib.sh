# Shared by the speed comparisons against ngspice (scripts/bench-linear.sh, bench/peers.sh): sourced,
# not run. It finds or installs ngspice, times whole runs, takes medians and ratios, and reads the
# ladders' S21 from lindump and from ngspice. Set `work` to a scratch folder before sourcing it.

# ngspice from the distribution when it is missing (scripts/setup.sh installs it too); with
# ORV_BENCH_NO_INSTALL=1 (the tests) a missing ngspice returns 1 instead.
bench_need_ngspice() {
  command -v ngspice >/dev/null 2>&1 && return 0
  [ "${ORV_BENCH_NO_INSTALL:-0}" = 1 ] && return 1
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends ngspice
}

# perf where it is installed and allowed to count, else nothing.
bench_perf=
if command -v perf >/dev/null 2>&1 && perf stat -e task-clock -o /dev/null -- true >/dev/null 2>&1; then
  bench_perf=perf
fi

# Wall time and processor time of one run of a command, both in tenths of a millisecond, output
# and exit status thrown away: "wall cpu". With perf, from its counters (task-clock: the processor time of the run,
# to the microsecond; elapsed: the run's own wall time); without it, from the shell's clock and
# `time`, whose processor time has a resolution of one millisecond: too coarse for runs of a few.
bench_timed() {
  if [ -n "$bench_perf" ]; then
    perf stat -e task-clock -o "$work/perf.txt" -- "$@" >/dev/null 2>&1 || true # its exit status is not ours
    awk '/task-clock/ { gsub(",", "", $1); p = $1 } /time elapsed/ { w = $1 * 1000 }
      END { printf "%d %d\n", w * 10 + 0.5, p * 10 + 0.5 }' "$work/perf.txt"
    return
  fi
  local s e cpu TIMEFORMAT='%3U %3S'
  s=$(date +%s%N)
  cpu=$({ time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%d", ($1 + $2) * 10000 + 0.5 }')
  e=$(date +%s%N)
  echo "$(((e - s) / 100000)) $cpu"
}

# The median of tenths of a millisecond, in milliseconds.
bench_median() {
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 10 }'
}

# The ratios a[i] / b[i] of two lists of equal length given as "a1 a2 ... / b1 b2 ...": their
# median, least and largest, "median min max".
bench_ratios() {
  printf '%s\n' "$@" | awk '$0 == "/" { half = 1; next } !half { a[++n] = $1; next } { b[++m] = $1 }
    END { for (i = 1; i <= n; ++i) r[i] = b[i] > 0 ? a[i] / b[i] : 0
          for (i = 2; i <= n; ++i) for (j = i; j > 1 && r[j - 1] > r[j]; --j) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
          printf "%.3g %.3g %.3g", r[int((n + 1) / 2)], r[1], r[n] }'
}

# |S21| and its angle from lindump's block of the printed circuit: frequency magnitude degrees.
bench_ours_s21() { # <lindump output> <circuit name, upper case>
  awk -v head="sparams $2 2" '/^sparams / { on = ($0 == head); next } on && NF == 9 { print $1, $4, $5 }' "$1"
}

# Checks lindump's S21 (as bench_ours_s21 prints it) against ngspice's (the .s21 file the ladder's
# netlist writes) at 10, 510 and 1,010 MHz: |S21| within 2e-6; prints the largest differences of
# the magnitude and of the angle, and returns 1 when the magnitudes differ or a frequency is missing.
bench_s21_agree() { # <label> <ours: frequency magnitude degrees> <ngspice's .s21>
  awk -v label="$1" 'NR == FNR { m[sprintf("%.0f", $1)] = $2; a[sprintf("%.0f", $1)] = $3; next }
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
          exit !ok }' "$2" "$3"
}
