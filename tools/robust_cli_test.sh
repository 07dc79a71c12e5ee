#!/usr/bin/env bash
# The built programs against hostile surroundings, each in a scratch directory: files a circuit
# names that never end, Ctrl-C and SIGTERM during a run, a second name on the audit file, dialogues
# at the end of their input and a file-size limit that makes every write fail.
# A text input that begins with a byte-order mark reads as the same input without it.
# Environment: QJENG LINDUMP CCDUMP LINOUT CKTEDIT HBDUMP QJSYNTH RESDUMP KEZLINE REVIZ VANTORCTL VECFN
# EXAMPLES WORK (and WXERRMSGDIR for the texts).
set -u
fail=0
problem() {
  echo "FAIL: $*"
  fail=1
}
# Runs a command with a time limit; "timeout" in rc means it had to be ended.
bounded() {
  local limit=$1
  shift
  timeout -k 2 "$limit" "$@"
}

rc_circuit() {
  printf '%s\n' "* rc" "c0: 1.5pf" "blk" "res 1 2 r=50" "cap 2 0 c=c0" "filt: 2por 1 2" "end" \
    "freq" "step 1ghz 3ghz 1ghz" "end" "out" "pri filt s" "end" >"$1"
}

# files a circuit names that never end: refused at once by every reader
case_endless() {
  mkfifo fifo.lib
  for lib in /dev/zero /dev/urandom fifo.lib; do
    printf '%s\n' "blk" "res 1 2 r=10" "diod 2 0 name=d1 mod=m1" "top: 2por 1 2" "end" "freq" "1ghz" "end" \
      "data" ".lib $lib" "end" >endless.ckt
    for run in "$CCDUMP endless.ckt" "$LINDUMP endless.ckt" "$QJENG linear endless.ckt"; do
      out=$(bounded 20 $run 2>&1 </dev/null)
      rc=$?
      if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
        problem "$run with .lib $lib did not end"
      elif [ $rc -eq 0 ]; then
        problem "$run with .lib $lib reported success"
      fi
      grep -q "$lib" <<<"$out" || problem "$run with .lib $lib: no message names the library: $out"
    done
  done
}

# SIGINT and SIGTERM: the run is asked to stop and the host ends promptly
case_signals() {
  rc_circuit rc.ckt
  for sig in INT TERM; do
    rm -f waiting
    mkfifo waiting
    exec 3<>waiting
    "$QJENG" tune rc.ckt <&3 >tune.out 2>&1 &
    pid=$!
    # Until the run blocks reading its input (at most 2 s where the kernel does not say).
    for _ in $(seq 1 40); do
      grep -q pipe_read "/proc/$pid/wchan" 2>/dev/null && break
      sleep 0.05
    done
    kill -s "$sig" "$pid"
    for _ in $(seq 1 80); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      problem "qjeng tune still running 8 s after SIG$sig"
      kill -9 "$pid"
    fi
    wait "$pid" 2>/dev/null
    exec 3>&-
  done
}

# a second name on the audit file: the victim is left alone, the run says so
case_audit_link() {
  rc_circuit x.ckt
  printf 'victim text\n' >victim
  ln victim x.aud
  out=$(printf '= 4 r 75\n' | bounded 30 "$QJENG" tune x.ckt 2>&1)
  [ "$(cat victim)" = "victim text" ] || problem "the audit block went into the hard-linked victim"
  grep -q "x.aud" <<<"$out" || problem "qjeng tune did not say that x.aud was refused: $out"
  grep -q "^define 0" <<<"$out" || problem "the tuning itself did not go on: $out"
}

# dialogues at the end of their input end as their empty or quit answer
case_end_of_input() {
  for args in "table g $EXAMPLES/linout/pad3.pts" "table 11 $EXAMPLES/linout/pad3.pts" \
    "table g $EXAMPLES/linout/amp.pts" "table noi $EXAMPLES/linout/noisy.pts" \
    "table s6 $EXAMPLES/linout/noisy.pts" "menu $EXAMPLES/linout/r25req.pts" "menu $EXAMPLES/linout/three.pts"; do
    bounded 20 "$LINOUT" $args </dev/null >linout.out 2>&1
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      problem "linout $args did not end at the end of its input"
    fi
    lines=$(wc -l <linout.out)
    [ "$lines" -lt 5000 ] || problem "linout $args printed $lines lines at the end of its input"
  done
  rc_circuit edit.ckt
  for run in "$CKTEDIT edit.ckt" "$CKTEDIT --tune edit.ckt" "$QJENG tune edit.ckt"; do
    bounded 20 $run </dev/null >/dev/null 2>&1
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      problem "$run did not end at the end of its input"
    fi
  done
}

# every write fails (a file-size limit stands in for a full disk): said, and not a success
case_failed_writes() {
  rc_circuit full.ckt
  rm -f full.aud
  out=$( (ulimit -f 0; printf '= 4 r 75\n' | bounded 30 "$QJENG" tune full.ckt) 2>&1)
  rc=$?
  grep -q "full.aud" <<<"$out" || problem "a failed write of the audit file went unsaid: $out"
  if grep -q "^result: 10" <<<"$out" || [ $rc -eq 0 ]; then
    problem "a run whose writes failed reported success (exit $rc): $out"
  fi
}

# a file-size limit under every program that writes: the write fails, the program says so and
# ends with an error, never killed by the limit's signal; no temporary file is left behind
case_file_size_limit() {
  cp "$EXAMPLES/hb/diode_rect.ckt" "$EXAMPLES/synth/run.ckt" .
  out=$( (ulimit -f 1; bounded 60 "$HBDUMP" diode_rect.ckt 5) 2>&1)
  rc=$?
  if [ $rc -gt 128 ] || [ $rc -eq 0 ]; then
    problem "hbdump beyond a file-size limit ended with $rc: $out"
  fi
  out=$( (ulimit -f 0; bounded 60 "$QJSYNTH" run.ckt 1 <"$EXAMPLES/synth/lowpass2.in") 2>&1)
  rc=$?
  if [ $rc -gt 128 ] || [ $rc -eq 0 ]; then
    problem "qjsynth beyond a file-size limit ended with $rc: $out"
  fi
  grep -q "lp2.ckt" <<<"$out" || problem "qjsynth did not say that lp2.ckt could not be written: $out"
  leftovers=$(find . -name '.*' -type f)
  [ -z "$leftovers" ] || problem "temporary files were left behind: $leftovers"
  # Standard output into a file beyond the limit: a failure, said on standard error (a pipe here,
  # since the limit holds for a file there too).
  out=$( (ulimit -f 0; bounded 30 "$RESDUMP" "$EXAMPLES/../engine/report/testdata/OneTone.out" >dump.txt) 2>&1)
  rc=$?
  if [ $rc -ne 1 ]; then
    problem "resdump writing beyond a file-size limit ended with $rc: $out"
  fi
  grep -q "standard output could not be written" <<<"$out" || problem "resdump did not say its output failed: $out"
}

# inputs that are no regular files: refused at once, never waited on
case_fifo_input() {
  mkfifo fifo.out
  for run in "$RESDUMP fifo.out" "$QJENG trace --results fifo.out P1<H1> PO2<H1>"; do
    out=$(bounded 20 $run 2>&1 </dev/null)
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      problem "$run waited on a FIFO"
    elif [ $rc -eq 0 ]; then
      problem "$run read a FIFO as a results file"
    fi
  done
}

# a flood of one mistake: after a bounded number of the same message, one line says how many more
# there were (5,000 unknown CTRL words; a file of 50,000 lines, beyond the circuit text buffer)
case_message_flood() {
  cp "$EXAMPLES/hb/diode_rect.ckt" .
  { cat diode_rect.ckt; echo CTRL; for i in $(seq 5000); do echo "  bogus$i 1"; done; echo END; } >ctrl.ckt
  { cat diode_rect.ckt; for i in $(seq 50000); do echo "* comment line $i"; done; } >long.ckt
  bounded 60 "$QJENG" nonlinear ctrl.ckt 5 >/dev/null 2>err.txt
  lines=$(wc -l <err.txt)
  [ "$lines" -le 40 ] || problem "ctrl.ckt: $lines message lines"
  grep -Eq "Not shown: [0-9]{4,} more of the message" err.txt || problem "ctrl.ckt: no line says what was not shown"
  # A file beyond the circuit text buffer is named at the first line it cannot hold, once.
  bounded 60 "$QJENG" nonlinear long.ckt 5 >/dev/null 2>err.txt
  [ $? -eq 1 ] || problem "long.ckt: a circuit cut by the full buffer was run"
  lines=$(wc -l <err.txt)
  [ "$lines" -le 4 ] || problem "long.ckt: $lines message lines"
  grep -Eq "^long.ckt:[0-9]+: Error: The circuit text buffer is full" err.txt ||
    problem "long.ckt: the full buffer is not named at its line: $(head -3 err.txt)"
}

# A text file that begins with a UTF-8 byte-order mark (Windows editors write one) reads as the
# same file without it. copy FILE NAME: the file as plain/NAME and as marked/NAME with the mark in
# front.
copy() {
  mkdir -p plain marked "$(dirname "plain/$2")" "$(dirname "marked/$2")"
  cp "$1" "plain/$2"
  { printf '\357\273\277'; cat "$1"; } >"marked/$2"
}

# same WHAT COMMAND...: runs the command in plain/ and in marked/ and compares what it printed
# (both streams) and its exit status; the plain run must succeed.
same() {
  local what=$1
  shift
  (cd plain && "$@" >../plain.out 2>&1)
  local rc_plain=$?
  (cd marked && "$@" >../marked.out 2>&1)
  local rc_marked=$?
  [ "$rc_plain" -eq 0 ] || problem "$what: the file without a mark failed ($rc_plain): $(cat plain.out)"
  [ "$rc_plain" -eq "$rc_marked" ] || problem "$what: exit $rc_marked with the mark, $rc_plain without"
  cmp -s plain.out marked.out || problem "$what: the output differs with the mark:
$(diff plain.out marked.out | head -20)"
}

# byte-order mark: a circuit file, as every reader of one takes it: the run, the dump, the netlist kind
case_bom_circuit() {
  copy "$EXAMPLES/first/rc_lowpass.ckt" rc.ckt
  copy "$EXAMPLES/first/harmonics.ckt" harm.ckt
  { echo "* ANATYPE: 10"; cat "$EXAMPLES/first/harmonics.ckt"; } >anatype.ckt
  copy anatype.ckt anatype.ckt
  same "qjeng linear" "$QJENG" linear rc.ckt
  same "lindump" "$LINDUMP" rc.ckt
  same "ccdump" "$CCDUMP" rc.ckt
  same "qjeng nonlinear" "$QJENG" nonlinear harm.ckt 5
  same "qjeng netkind" "$QJENG" netkind anatype.ckt
  grep -qx "0" marked.out || problem "netkind: the comment on the marked first line was not seen: $(cat marked.out)"
}

# byte-order mark: a Touchstone file that a circuit names, and a column data file of the expressions
case_bom_data() {
  copy "$EXAMPLES/first/measured.ckt" first/measured.ckt
  copy "$EXAMPLES/data/amp.s2p" data/amp.s2p
  same "qjeng linear with a Touchstone file" "$QJENG" linear first/measured.ckt
  # (the translation's private file name differs from run to run)
  same "ccdump --import" bash -o pipefail -c '"$0" --import data/amp.s2p | sed "/^import name /d"' "$CCDUMP"
  printf '1e9 1\n2e9 2\n' >cols.txt
  copy cols.txt cols.txt
  same "vecfn DATAFILE" "$VECFN" DATAFILE cols.txt xdata=1 colnum=2
}

# byte-order mark: a line-program deck
case_bom_deck() {
  copy "$EXAMPLES/kez/microstrip_ana.txt" deck.txt
  mkdir -p log
  same "kezline" env KEZ_LOG_DIR="$PWD/log" "$KEZLINE" deck.txt
}

# byte-order mark: a model-parameter definition file and the instrument link's definition file
case_bom_definitions() {
  copy "$EXAMPLES/reviz/fet.def" fet.def
  same "reviz" "$REVIZ" -l fet.def FET
  copy "$EXAMPLES/vantor/VANTOR.DAT" VANTOR.DAT
  same "vantorctl defs" "$VANTORCTL" defs VANTOR.DAT
}

# a user's files beside a circuit at names the message texts use: read by no run, left byte for
# byte, while the shipped texts still print
case_user_message_files() {
  printf '7|my own list\n2010289|not the text\n' >notes.err
  printf 'my precious notes\n' >notes.dir
  touch -d '2000-01-01' notes.dir
  cp -p notes.err notes.err.kept
  cp -p notes.dir notes.dir.kept
  printf '%s\n' "blk" "res 1 2 r=50x" "lp: 2por 1 2" "end" "freq" "1ghz" "end" >bad.ckt
  for run in "$QJENG linear bad.ckt" "$LINDUMP bad.ckt" "$CCDUMP bad.ckt"; do
    out=$(bounded 30 $run 2>&1)
    grep -q "bad.ckt:2: Error: 50x is not a number: x is no unit suffix" <<<"$out" || problem "$run: the shipped text did not print: $out"
    cmp -s notes.err notes.err.kept || problem "$run changed notes.err"
    cmp -s notes.dir notes.dir.kept || problem "$run changed notes.dir: $(cat notes.dir)"
  done
}

# lines of an instrument-definition file outside any section: each named at its line, a flood of
# them counted, the exit 1; the file without them loads as before
case_definition_junk() {
  cp "$EXAMPLES/vantor/VANTOR.DAT" good.dat
  { for i in $(seq 50000); do echo "junk $i"; done; cat good.dat; echo "trailing junk"; } >junk.dat
  "$VANTORCTL" defs good.dat >good.out 2>good.err || problem "vantorctl defs of the example failed: $(cat good.err)"
  bounded 60 "$VANTORCTL" defs junk.dat >junk.out 2>junk.err
  [ $? -eq 1 ] || problem "vantorctl defs took 50,001 lines of junk without failing"
  cmp -s good.out junk.out || problem "the junk changed what was loaded"
  grep -q "^junk.dat:1: Error: This line stands outside any section" junk.err ||
    problem "the first junk line is not named at its line: $(head -3 junk.err)"
  grep -q "^Not shown: 49991 more of the message 'This line stands outside any section'" junk.err ||
    problem "the junk lines were not counted: $(tail -2 junk.err)"
  [ "$(wc -l <junk.err)" -le 40 ] || problem "$(wc -l <junk.err) message lines"
}

# One case (CASE=name) or all of them, each in a scratch directory of its own run (WORK/NAME.XXXXXX,
# so that two runs of the tests never meet), removed when the case passes.
cases=${CASE:-$(declare -F | sed -n 's/^declare -f case_//p')}
mkdir -p "${WORK:?}"
for c in $cases; do
  dir=$(mktemp -d "$WORK/$c.XXXXXX") || exit 1
  if (
    cd "$dir" || exit 1
    "case_$c"
    exit "$fail"
  ); then
    rm -rf "$dir"
  else
    fail=1
  fi
done
exit $fail
