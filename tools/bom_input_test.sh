#!/usr/bin/env bash
# A text file that begins with a UTF-8 byte-order mark (Windows editors write one) reads as the
# same file without it: each input the programs take is written twice, into plain/ and into
# marked/ with the mark in front, and the program's output must be the same from both.
# Environment: QJENG LINDUMP CCDUMP KEZLINE REVIZ VANTORCTL VECFN EXAMPLES WORK (and WXERRMSGDIR)
set -u
fail=0
problem() {
  echo "FAIL: $*"
  fail=1
}

# copy FILE NAME: the file as plain/NAME and as marked/NAME with the mark in front.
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

# a circuit file, as every reader of one takes it: the run, the dump, the netlist kind
case_circuit() {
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

# a Touchstone file that a circuit names, and a column data file of the expressions
case_data() {
  copy "$EXAMPLES/first/measured.ckt" first/measured.ckt
  copy "$EXAMPLES/data/amp.s2p" data/amp.s2p
  same "qjeng linear with a Touchstone file" "$QJENG" linear first/measured.ckt
  same "ccdump --import" "$CCDUMP" --import data/amp.s2p
  printf '1e9 1\n2e9 2\n' >cols.txt
  copy cols.txt cols.txt
  same "vecfn DATAFILE" "$VECFN" DATAFILE cols.txt xdata=1 colnum=2
}

# a line-program deck
case_deck() {
  copy "$EXAMPLES/kez/microstrip_ana.txt" deck.txt
  same "kezline" "$KEZLINE" deck.txt
}

# a model-parameter definition file and the instrument link's definition file
case_definitions() {
  copy "$EXAMPLES/reviz/fet.def" fet.def
  same "reviz" "$REVIZ" -l fet.def FET
  copy "$EXAMPLES/vantor/VANTOR.DAT" VANTOR.DAT
  same "vantorctl defs" "$VANTORCTL" defs VANTOR.DAT
}

# One case (CASE=name) or all of them, each in its own scratch directory.
cases=${CASE:-$(declare -F | sed -n 's/^declare -f case_//p')}
for c in $cases; do
  rm -rf "${WORK:?}/$c"
  mkdir -p "$WORK/$c"
  (
    cd "$WORK/$c" || exit 1
    "case_$c"
    exit "$fail"
  ) || fail=1
done
exit $fail
