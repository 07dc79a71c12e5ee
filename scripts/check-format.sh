#!/usr/bin/env bash
# Fails when a C or C++ source of the repository is not as the repository's .clang-format lays it out.
# Test data (generated files kept as expected output) is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' ':!:**/testdata/**' | xargs -0 clang-format --dry-run -Werror
