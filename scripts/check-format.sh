#!/usr/bin/env bash
# Fails, naming the places, when a C or C++ file under version control does not
# follow .clang-format. `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror
