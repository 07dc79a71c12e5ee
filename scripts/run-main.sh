#!/usr/bin/env bash
# Sets up, builds the release preset and runs the main job: the line program on an example deck.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/tools/kezline/kezline examples/kez/ms_listing.txt
