#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time, its
# kept inputs in fuzz/corpus/<target> as seeds (read only: what a run finds
# goes to a temporary folder).
#
#   fuzz/run.sh [SECONDS] [BUILD_DIR]    default: 20 seconds each, build-fuzz
#
# ./test runs it briefly; by hand, run it for longer (e.g. fuzz/run.sh 1800).
# An input that makes a target fail is kept in BUILD_DIR/artifacts and the
# script ends non-zero: once the fault is fixed, copy the input into
# fuzz/corpus/<target>/ so that every later run tries it again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-20}
build=${2:-$here/../build-fuzz}
jobs=${QUORVANE_JOBS:-2}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$jobs"

mkdir -p "$build/artifacts"
failed=()
for target in fuzz_split_import_file_name fuzz_format_megabytes fuzz_status_message; do
    found=$(mktemp -d)
    echo "Fuzzing $target for $seconds s"
    if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$found" "$here/corpus/$target" \
        >"$build/$target.log" 2>&1; then
        failed+=("$target")
        tail -n 40 "$build/$target.log" >&2
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
    rm -rf "$found"
done

if ((${#failed[@]} > 0)); then
    echo "Fuzzing found failures in: ${failed[*]} (inputs in $build/artifacts)" >&2
    exit 1
fi
