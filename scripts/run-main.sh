#!/usr/bin/env bash
# Sets up, builds the two programs of the main job (release preset) and runs them: the line
# program on an example deck, and a linear run of the getting-started example with its tables.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target kezline qjeng_host
bin=build/release/bin
echo "== kezline examples/kez/ms_listing.txt"
"$bin/kezline" examples/kez/ms_listing.txt
# A run writes its audit file beside the circuit: it runs on a copy in the build tree.
work=build/release/first
rm -rf "$work"
mkdir -p "$work"
cp examples/first/rc_lowpass.ckt "$work/"
echo "== qjeng linear examples/first/rc_lowpass.ckt"
"$bin/qjeng" linear "$work/rc_lowpass.ckt"
