#!/usr/bin/env bash
# Every circuit fragment shown on a user page is read by the circuit-file reader as the page shows
# it. A fragment is a fenced block without "$ " command lines that holds a block keyword alone on a
# line (the way a block begins). Where the fragment lacks a circuit block or a FREQ block the test
# completes it: a two-port for each circuit its OUT and OPT, STAT or SPEC blocks name (or one named
# "frame"), with a diode when the fragment is of harmonic balance (a NEXC, NOUT, NVAR or NOPT
# block, HARM or INTM), and a FREQ block of one frequency. The completed file is read by ccdump,
# as harmonic balance where `qjeng netkind` says so, in a scratch folder beside a copy of the
# examples' data files (a relative name such as ../data/amp.s2p finds them). A fragment that a
# page shows to be refused carries the line <!-- circuit: refused --> right above its fence, and
# must then be refused.
#   docs_circuits_test.sh SOURCE_DIR BIN_DIR WORK [PAGE...]   (pages relative to SOURCE_DIR; by
#   default README.md, docs/*.md and docs/programs/*.md; the scratch tree is WORK.XXXXXX)
set -u
if [ $# -lt 3 ]; then
  echo "usage: docs_circuits_test.sh SOURCE_DIR BIN_DIR WORK [PAGE...]"
  exit 2
fi
source_dir=$1 bin_dir=$2 work_name=$3
shift 3
cd "$source_dir" || exit 1
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(README.md docs/*.md docs/programs/*.md)

mkdir -p "$(dirname "$work_name")"
work=$(mktemp -d "$work_name.XXXXXX") || exit 1
mkdir -p "$work/examples/fragments"
cp -r "$source_dir/examples/data" "$work/examples/"
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_STATE_HOME="$work/.state"
export ORVANE_REGISTRY="$work/registry.ini"

# The fragments as records: "F<TAB>PAGE:LINE<TAB>MARK" opens one (MARK "refused" or empty), "L<TAB>text"
# is one of its lines. The fence's own indentation (a fence inside a list) is taken off its lines.
extract() {
  awk -v page="$1" '
    function flush() {
      if (!command && keyword && n > 0) {
        print "F\t" page ":" start "\t" mark
        for (k = 1; k <= n; ++k)
          print "L\t" body[k]
      }
    }
    /^[[:space:]]*```/ {
      if (!inside) {
        inside = 1; start = NR; n = 0; command = 0; keyword = 0
        indent = $0; sub(/```.*/, "", indent)
        mark = previous ~ /^[[:space:]]*<!-- circuit: refused -->[[:space:]]*$/ ? "refused" : ""
      } else {
        inside = 0
        flush()
      }
      next
    }
    inside {
      line = $0
      if (substr(line, 1, length(indent)) == indent)
        line = substr(line, length(indent) + 1)
      body[++n] = line
      if (line ~ /^\$ /)
        command = 1
      if (tolower(line) ~ /^[[:space:]]*(blk|lad|noi|nblk|freq|out|opt|stat|spec|dist|data|nexc|nout|nvar|nopt|ctrl|exct)[[:space:]]*$/)
        keyword = 1
      next
    }
    { previous = $0 }
  ' "$1"
}

# The fragment in $1, completed into the circuit file $2 (one awk: its blocks, whether it is of
# harmonic balance, the circuits its OUT and OPT, STAT or SPEC blocks name).
complete() {
  awk '
    function trim(t) { sub(/^[[:space:]]+/, "", t); sub(/[[:space:]]+$/, "", t); return tolower(t) }
    { text[++n] = $0; line = trim($0); split(line, w, /[[:space:]]+/) }
    line ~ /^[a-z]+$/ { has[line] = 1 }
    w[1] == "harm" || w[1] == "intm" { nonlinear = 1 }
    line == "out" || line == "opt" || line == "stat" || line == "spec" { block = line; first = 1; next }
    line == "end" { block = ""; next }
    block == "out" && w[1] == "pri" && w[2] != "" && !(w[2] in named) { named[w[2]] = 1; order[++names] = w[2] }
    block != "" && block != "out" && first && w[1] != "" && w[1] !~ /^[;*]/ {
      first = 0
      if (!(w[1] in named)) { named[w[1]] = 1; order[++names] = w[1] }
    }
    END {
      if (has["nblk"] || has["nexc"] || has["nout"] || has["nvar"] || has["nopt"])
        nonlinear = 1
      if (!has["blk"] && !has["lad"] && !has["noi"] && !has["nblk"]) {
        if (names == 0)
          order[++names] = "frame"
        for (k = 1; k <= names; ++k) {
          print "blk\n  res 1 2 r=50"
          if (nonlinear)
            print "  diod 2 0 name=d1 is=1e-14"
          print "  " order[k] ": 2por 1 2\nend"
        }
      }
      if (!has["freq"])
        print nonlinear ? "freq\n  harm 3\n  1ghz\nend" : "freq\n  1ghz\nend"
      for (k = 1; k <= n; ++k)
        print text[k]
    }
  ' "$1" >"$2"
}

failures=0 count=0
out="$work/out.txt"
fail() {
  echo "FAILED: $1"
  echo "--- the file read:"
  cat -n "$file"
  echo "--- what the reader said:"
  cat "$out"
  failures=$((failures + 1))
}
check() {
  [ -n "$where" ] || return 0
  count=$((count + 1))
  file="$work/examples/fragments/fragment$count.ckt"
  complete "$work/fragment.txt" "$file"
  local kind mode=() rc
  kind=$("$bin_dir/qjeng" netkind "$file" 2>/dev/null)
  [ "$kind" = 0 ] && mode=(--nonlinear)
  (cd "$work/examples/fragments" && "$bin_dir/ccdump" "${mode[@]}" "${file##*/}") 2>"$out" </dev/null |
    grep '^verdict' >>"$out"
  rc=${PIPESTATUS[0]}
  if [ "$mark" = refused ]; then
    if [ $rc = 0 ] || ! grep -q 'Error: ' "$out"; then fail "$where: marked as refused, but the reader took it"; fi
  elif [ $rc != 0 ] || grep -q 'Error: ' "$out"; then
    fail "$where: the reader refused it"
  fi
}

for page in "${pages[@]}"; do
  where="" mark=""
  while IFS= read -r record; do
    case ${record%%$'\t'*} in
    F)
      check
      record=${record#F$'\t'}
      where=${record%%$'\t'*} mark=${record#*$'\t'}
      : >"$work/fragment.txt"
      ;;
    L) printf '%s\n' "${record#L$'\t'}" >>"$work/fragment.txt" ;;
    esac
  done < <(extract "$page")
  check
done
echo "${#pages[@]} pages: $count circuit fragments, $failures failures"
[ "$count" -gt 0 ] && [ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
