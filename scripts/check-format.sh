#!/usr/bin/env bash
# Fails, naming the places, when a C or C++ file under version control does not
# follow .clang-format. `clang-format-19 -i FILE` mends one (the version both Debian 12 and 13 ship).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format-19 --dry-run -Werror
