#!/usr/bin/env bash
# Counts, per file, the client-library calls and the system calls that the
# project's import and extraction make, beside the references that do the same
# work (raw_loader -r, raw_extractor -F -R -r). The counts of the calls a
# program makes itself do not depend on the disk or the machine's load, so
# they show whether the project does more work than the reference where
# compare.sh's timings are within their noise. The futex count, and the total
# that includes it, do move between runs: threads wait on each other as their
# timing falls.
#
#   bench/client-calls.sh [WORKLOAD]     WORKLOAD defaults to small
#
# Uses compare.sh's data and templates (run `bench/compare.sh 1` once first),
# embedded databases only: the calls a client makes are the same over a server.
# Needs root and linux-perf: the client-library calls are counted through
# uprobes (a private group, removed at the end), the system calls through the
# syscalls tracepoints, for the whole process and all its threads.
#
# Environment: BENCH_TMP, BUILD_DIR as for compare.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
workload=${1:-small}
T=${BENCH_TMP:-/tmp/quorvane-bench}
build=${BUILD_DIR:-$repo/build}
reference=$build/reference-bench
group=quorvane_calls
work=$(mktemp -d)

((EUID == 0)) || { echo "$0 needs root: it adds uprobes" >&2; exit 1; }
for need in "$T/data/$workload" "$T/tmpl/practice.fdb" "$T/tmpl/loaded_$workload.fdb" \
    "$reference/raw_loader" "$build/bench/quorvane_bench"; do
    [[ -e $need ]] || { echo "$need is missing: run bench/compare.sh 1 first" >&2; exit 1; }
done

library=$(ldconfig -p | awk '/libfbclient\.so\.2 .*x86-64/{print $NF; exit}')
[[ -n $library ]] || { echo "libfbclient.so.2 not found" >&2; exit 1; }

cleanup() {
    perf probe -q -d "$group:*" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

functions=(isc_attach_database isc_start_multiple isc_dsql_prepare isc_dsql_execute2 isc_dsql_fetch
    isc_dsql_free_statement isc_create_blob2 isc_put_segment isc_open_blob2 isc_get_segment isc_blob_info
    isc_close_blob isc_commit_retaining isc_commit_transaction isc_rollback_transaction)
perf probe -q -d "$group:*" 2>/dev/null || true
for function in "${functions[@]}"; do
    # By address: by name, perf also probes the function's PLT entry, and a
    # call the library makes to itself counts twice. isc_dsql_execute2 counts
    # every statement run: isc_dsql_execute calls it.
    address=$(nm -D --defined-only "$library" | awk -v name="$function" '$3 == name {print $1}')
    [[ -n $address ]] || { echo "$library has no $function" >&2; exit 1; }
    perf probe -q -x "$library" -a "$group:$function=0x$address"
done
syscalls=(openat close read write pread64 pwrite64 newfstatat fstat lseek fsync fdatasync renameat2 rename
    linkat unlinkat futex)
events=("$group:*" raw_syscalls:sys_enter)
for call in "${syscalls[@]}"; do
    # Which of them a kernel traces depends on its architecture and version.
    [[ -d /sys/kernel/tracing/events/syscalls/sys_enter_$call ]] && events+=("syscalls:sys_enter_$call")
done
event_list=$(IFS=,; echo "${events[*]}")

# count NAME DATABASE-TEMPLATE FOLDER-IS-OUTPUT COMMAND...: one run, its counts in $work/NAME.
count() {
    local name=$1 template=$2 output=$3
    shift 3
    rm -rf "$work/run"
    mkdir -p "$work/run/out"
    cp "$template" "$work/run/run.fdb"
    local folder=$T/data/$workload
    [[ $output == yes ]] && folder=$work/run/out
    env -u ISC_PASSWORD ISC_USER=ZELMORAN HOME="$work/run" QT_QPA_PLATFORM=offscreen \
        perf stat -x, -e "$event_list" -o "$work/$name.perf" "$@" "$work/run/run.fdb" "$folder" \
        >"$work/$name.out" 2>&1 || { echo "$name failed:" >&2; cat "$work/$name.out" >&2; exit 1; }
    awk -F, '$3 != "" {sub(/^(quorvane_calls|syscalls|raw_syscalls):(sys_enter_)?/, "", $3); print $3, $1}' \
        "$work/$name.perf" >"$work/$name.counts"
}

# table TITLE NAME...: calls per file of each run, a line per call made by any.
table() {
    local title=$1
    shift
    local files
    files=$(find "$T/data/$workload" -maxdepth 1 -name '*.jpg' | wc -l)
    echo
    echo "## $title, $workload ($files files): calls per file"
    echo
    python3 - "$files" "$work" "$@" <<'PY'
import sys
files, work, names = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
counts, order = {}, []
for name in names:
    for line in open(f"{work}/{name}.counts"):
        call, value = line.split()
        if call not in order:
            order.append(call)
        counts[(name, call)] = int(value) if value.isdigit() else 0
print("| call | " + " | ".join(names) + " |")
print("|---" * (len(names) + 1) + "|")
for call in order:
    values = [counts.get((name, call), 0) for name in names]
    if any(values):
        label = "all system calls" if call == "sys_enter" else call
        print(f"| {label} | " + " | ".join(f"{v / files:.2f}" for v in values) + " |")
PY
}

count import-window "$T/tmpl/practice.fdb" no "$build/bench/quorvane_bench" import
count import-cli "$T/tmpl/practice.fdb" no "$build/cli/quorvane-cli" import --json
count import-reference "$T/tmpl/practice.fdb" no "$reference/raw_loader" -s 65535 -r
table "Import" import-window import-cli import-reference

count extract-window "$T/tmpl/loaded_$workload.fdb" yes "$build/bench/quorvane_bench" extract
count extract-cli "$T/tmpl/loaded_$workload.fdb" yes "$build/cli/quorvane-cli" extract --yes --json
count extract-reference "$T/tmpl/loaded_$workload.fdb" yes "$reference/raw_extractor" -F -R -r
table "Extraction" extract-window extract-cli extract-reference
