#!/usr/bin/env bash
# Every command of a user document runs as written: each line "$ COMMAND" inside a fenced block of
# DOC runs in one shell session that starts at the top of a scratch copy of the repository's
# examples (so "cd examples/first" and variables carry from one command to the next), and the
# lines the text shows after a command (up to the next command or the block's end, "..." left
# out) must each appear in what it printed. A command exits 0 unless it ends "# exits N".
#   docs_commands_test.sh SOURCE_DIR BIN_DIR WORK DOC
set -u
source_dir=$1 bin_dir=$2 work=$3 doc=$4
rm -rf "$work"
mkdir -p "$work/repo/build/release" "$work/home" "$work/log"
cp -r "$source_dir/examples" "$work/repo/"
ln -s "$bin_dir" "$work/repo/build/release/bin"
# The programs keep their settings and logs in the scratch tree, never in the user's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export KEZ_LOG_DIR="$work/log" ORVANE_REGISTRY="$work/home/registry.ini"

# The commands and their expected lines, as records "C<TAB>command" and "E<TAB>line".
records=$(awk '
  /^```/ { inside = !inside; command = 0; next }
  inside && /^\$ / { command = 1; sub(/^\$ /, ""); print "C\t" $0; next }
  inside && command && $0 != "..." && $0 !~ /^[[:space:]]*$/ { print "E\t" $0 }
' "$doc")

failures=0
out=$(mktemp "$work/out.XXXXXX")
fail() {
  echo "FAILED: $1"
  echo "--- output:"
  cat "$out"
  failures=$((failures + 1))
}
check_previous() {
  [ -n "$command" ] || return 0
  if [ "$rc" != "$want" ]; then fail "'$command' exited $rc, expected $want"; fi
}
cd "$work/repo" || exit 1
command="" rc=0 want=0 ran=0
while IFS= read -r record; do
  kind=${record%%$'\t'*} text=${record#*$'\t'}
  if [ "$kind" = C ]; then
    check_previous
    command=$text want=0
    if [[ $command =~ \#\ exits\ ([0-9]+)$ ]]; then want=${BASH_REMATCH[1]}; fi
    eval "$command" >"$out" 2>&1 </dev/null
    rc=$?
    ran=$((ran + 1))
  else
    # An expected line, compared without trailing blanks.
    line=$(printf '%s' "$text" | sed 's/[[:space:]]*$//')
    if ! sed 's/[[:space:]]*$//' "$out" | grep -qxF -- "$line"; then
      fail "'$command' did not print: $line"
    fi
  fi
done <<<"$records"
check_previous
echo "$doc: $ran commands, $failures failures"
[ "$ran" -gt 0 ] && [ "$failures" -eq 0 ]
