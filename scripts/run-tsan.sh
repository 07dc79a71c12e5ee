#!/usr/bin/env bash
# Builds libqjeng.so and the host that calls its exports from four threads with ThreadSanitizer in
# build/tsan (those two targets only: no test programs, tools or desktop program) and runs the
# host; any report of a data race ends it with a failure.
#   scripts/run-tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DORV_TSAN=ON -DORV_BUILD_GUI=OFF >/dev/null
cmake --build build/tsan --target export_threads_host -j "${ORV_JOBS:-$(nproc)}"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" WXERRMSGDIR="$PWD/messages" \
  build/tsan/engine/api/export_threads_host "$PWD/examples" "$PWD/build/tsan/export_threads"
