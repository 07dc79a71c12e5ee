#!/usr/bin/env bash
# Runs a test program as an ordinary user, so that a test of what permissions refuse (a read-only
# folder, a file that cannot be read) tests the same under root, as CI runs, as for a developer.
# Under root the program runs as the user nobody, with a temporary folder that nobody owns (the
# test's scratch folders go there) and the environment it was given; otherwise it runs as it is.
#   run_unprivileged.sh PROGRAM [ARG...]
set -eu
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if ! "${as_nobody[@]}" test -x "$1"; then
  echo "run_unprivileged.sh: the user nobody cannot run $1; build in a tree every user may read" >&2
  exit 1
fi
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
chown 65534:65534 "$temp"
TMPDIR=$temp "${as_nobody[@]}" "$@"
