#!/usr/bin/env bash
# Every command of a user document runs as written and prints what the text shows: each line
# "$ COMMAND" inside a fenced block of DOC runs in one shell session that starts at the top of a
# scratch copy of the repository's examples, with the programs on PATH (so "cd examples/first" and
# variables carry from one command to the next). The lines the text shows after a command (up to
# the next command or the block's end) must be what it printed, in that order and next to one
# another; a line "..." stands for lines left out, at the start, between two shown lines or at the
# end. Blank lines are passed over on both sides. A command exits 0 unless it ends "# exits N". A
# command that runs the peer simulator ("ngspice ...") is passed over, and what it shows with it,
# where ngspice is not installed. With PART "K/N" only the commands above the first section ("## ")
# and the K-th of N even runs of those below it run, so that a long document is checked in N tests
# side by side.
#   docs_commands_test.sh SOURCE_DIR BIN_DIR WORK DOC [PART]   (the scratch tree is WORK.XXXXXX)
set -u
source_dir=$1 bin_dir=$2 doc=$4 part=${5:-1/1}
# A folder of this run alone (WORK.XXXXXX), so that two runs of the tests never meet; it goes when
# the document passes.
mkdir -p "$(dirname "$3")"
work=$(mktemp -d "$3.XXXXXX") || exit 1
mkdir -p "$work/repo/build" "$work/home" "$work/log"
cp -r "$source_dir/examples" "$work/repo/"
# build/release is the build tree itself: its bin folder and what tests built beside it (plug-ins).
ln -s "$(cd "$bin_dir/.." && pwd)" "$work/repo/build/release"
# The programs keep their settings and logs in the scratch tree, never in the user's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export KEZ_LOG_DIR="$work/log" ORVANE_REGISTRY="$work/home/registry.ini"
export PATH="$work/repo/build/release/bin:$PATH"

# The commands and what they show, as records "C<TAB>command", "E<TAB>line" and "G" (a gap, "...").
# Below the first section heading each command is a unit of its own, counted from 1, but for a
# command that writes a file ("... > NAME"), which joins the next one; the part keeps the units
# whose number u has (u - 1) * N / units rounded down equal to K - 1. The first pass counts them.
records=$(awk -v part="$part" '
  BEGIN { split(part, p, "/"); k = p[1] - 1; n = p[2] }
  FNR == 1 { headed = 0; inside = 0; u = 0; joined = 0 }
  !inside && /^## / { headed = 1 }
  /^```/ { inside = !inside; command = 0; next }
  inside && /^\$ / && headed {
    if (!joined) ++u
    joined = $0 ~ /[^2]> [^ ]+$/
  }
  FNR == NR { units = u; next }
  headed && int((u - 1) * n / units) != k { next }
  inside && /^\$ / { command = 1; sub(/^\$ /, ""); print "C\t" $0; next }
  inside && command && $0 == "..." { print "G"; next }
  inside && command && $0 !~ /^[[:space:]]*$/ { print "E\t" $0 }
' "$doc" "$doc")
failures=0
out=$(mktemp "$work/out.XXXXXX")
fail() {
  echo "FAILED: $1"
  echo "--- output:"
  cat "$out"
  failures=$((failures + 1))
}

# The shown lines of the command that ran last against what it printed (both without trailing
# blanks and blank lines): "G" lets any lines pass, a shown line must be the next one printed.
shown=()
compare() {
  [ ${#shown[@]} -gt 0 ] || return 0
  mapfile -t printed < <(sed 's/[[:space:]]*$//' "$out" | grep -v '^$')
  local at=0 free=0 item line found k
  for item in "${shown[@]}"; do
    if [ "$item" = G ]; then
      free=1
      continue
    fi
    line=${item#E$'\t'}
    line=$(printf '%s' "$line" | sed 's/[[:space:]]*$//')
    found=-1
    for ((k = at; k < ${#printed[@]}; ++k)); do
      if [ "${printed[k]}" = "$line" ]; then
        found=$k
        break
      fi
      [ "$free" = 1 ] || break
    done
    if [ "$found" -lt 0 ]; then
      if [ "$free" = 1 ]; then
        fail "'$command' did not print, after what the text shows before it: $line"
      else
        fail "'$command' printed '${printed[at]:-<nothing more>}' where the text shows: $line"
      fi
      return
    fi
    at=$((found + 1)) free=0
  done
  if [ "$free" = 0 ] && [ "$at" -lt ${#printed[@]} ]; then
    fail "'$command' printed more than the text shows (end the excerpt with ...): ${printed[at]}"
  fi
}
check_previous() {
  [ -n "$command" ] || return 0
  [ "$skipped" = 0 ] || return 0
  if [ "$rc" != "$want" ]; then fail "'$command' exited $rc, expected $want"; fi
  compare
}
cd "$work/repo" || exit 1
command="" rc=0 want=0 ran=0 skipped=0 passed=0
peer=0
command -v ngspice >/dev/null 2>&1 && peer=1
while IFS= read -r record; do
  kind=${record%%$'\t'*}
  if [ "$kind" = C ]; then
    check_previous
    command=${record#*$'\t'} want=0 shown=()
    if [[ $command =~ \#\ exits\ ([0-9]+)$ ]]; then want=${BASH_REMATCH[1]}; fi
    skipped=0
    if [[ $command == ngspice\ * ]] && [ "$peer" = 0 ]; then
      skipped=1 passed=$((passed + 1))
      continue
    fi
    eval "$command" >"$out" 2>&1 </dev/null
    rc=$?
    ran=$((ran + 1))
  else
    shown+=("$record")
  fi
done <<<"$records"
check_previous
note=""
[ "$passed" -eq 0 ] || note=", $passed passed over without ngspice"
echo "$doc ($part): $ran commands, $failures failures$note"
[ "$ran" -gt 0 ] && [ "$failures" -eq 0 ] || exit 1
cd / && rm -rf "$work"
