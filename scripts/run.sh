#!/usr/bin/env bash
# Installs what is missing, builds the program in build/, makes the demo
# practice database and scan folder when they are not there yet, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j "${QUORVANE_JOBS:-2}" quorvane
scripts/make-demo.sh demo

echo "Demo database: $PWD/demo/practice.fdb"
echo "Demo scans:    $PWD/demo/scans"
exec build/app/quorvane
