#!/usr/bin/env bash
# Sets up, builds both presets and runs every test in each, then the thread check and the fuzz
# targets.
# ORV_PRUNE_BUILDS=1 removes each preset's build tree once its tests have passed, so that a machine
# with little disk holds one build at a time (CI sets it; a developer keeps the trees).
# ORV_JOBS is the number of compiles and tests run side by side in every stage (all the processors
# by default; CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "disk free here: $(df -h --output=avail . | tail -1 | tr -d ' ')"
bash scripts/setup.sh
bash scripts/check-format.sh
export ORV_JOBS=${ORV_JOBS:-$(nproc)}
jobs=$ORV_JOBS
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs"
  if [ "${ORV_PRUNE_BUILDS:-0}" = 1 ]; then rm -rf "build/$preset"; fi
done
# The exports from four threads under ThreadSanitizer: libqjeng.so and its host only.
bash scripts/run-tsan.sh
if [ "${ORV_PRUNE_BUILDS:-0}" = 1 ]; then rm -rf build/tsan; fi
# The fuzz targets, built with clang, for a short fixed number of executions each.
bash scripts/run-fuzz.sh
if [ "${ORV_PRUNE_BUILDS:-0}" = 1 ]; then rm -rf build/fuzz; fi
