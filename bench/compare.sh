#!/usr/bin/env bash
# Runs the project's import and extraction (bench/quorvane_bench, through the
# window's handlers, and quorvane-cli) beside the reference programs of
# ../shared/reference-bench on the same data and databases, interleaved, and
# prints the medians and the ratio project / reference per configuration, in
# MB/s and in CPU seconds per file (user + system of the whole process; in
# server mode the client's, with the server's beside it). The verdicts are
# against the references that do the same database and file work per file
# (raw_loader -r, raw_extractor -F -R -r), and the window's CPU per file
# against quorvane-cli's; the other references are shown for information.
#
#   bench/compare.sh [ROUNDS]        ROUNDS defaults to 5
#
# Environment:
#   BENCH_TMP   work folder for data, databases and results (/tmp/quorvane-bench)
#   BUILD_DIR   the project's build folder, already configured (<repo>/build)
#   BENCH_PORT  port of the private loopback server (3051; 3050 is the tests')
#   WORKLOADS   "big small" by default
#   MODES       "emb srv" by default
#   IMPORTERS   "ours cli rawr raw64 qt" by default;
#   EXTRACTORS  "ours cli rawxFRr rawxF ours_nodirsync" by default
#               (another program: a line in command_for below and its name in
#               summarize.py's PROGRAM_NAMES)
#   MEMORY      1 (default) also runs the 20 MB and 2 GB memory runs, once
#   EXTRA       1 also runs raw_loader with 16384-byte segments and the
#               extractor without fsync, for information
#   CLEAN       1 removes the generated data and databases at the end
#
# Needs root (it starts its own Firebird server). Every run gets a fresh copy
# of a template database and a sync before it; each server run gets a fresh
# server, so that its peak memory belongs to that run. The server is the tests'
# (scripts/test-server.sh): it listens on 127.0.0.1 only, uses a private root,
# lock folder and security database (SYSDBA alone, with a password made for
# this run and never shown, removed at the end), and is stopped on every way out. Results: $BENCH_TMP/results/runs.tsv, summary.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
rounds=${1:-5}
T=${BENCH_TMP:-/tmp/quorvane-bench}
build=${BUILD_DIR:-$repo/build}
port=${BENCH_PORT:-3051}
workloads=${WORKLOADS:-big small}
modes=${MODES:-emb srv}
memory=${MEMORY:-1}
extra=${EXTRA:-0}
read -r -a importers <<<"${IMPORTERS:-ours cli rawr raw64 qt}"
read -r -a extractors <<<"${EXTRACTORS:-ours cli rawxFRr rawxF ours_nodirsync}"
reference_src=${REFERENCE_BENCH:-$(cd "$repo/.." && pwd)/shared/reference-bench}
reference=$build/reference-bench
results=$T/results
tsv=$results/runs.tsv
server_pid=
failures=0

[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [ROUNDS]" >&2; exit 2; }
((EUID == 0)) || { echo "$0 needs root: it starts a Firebird server of its own" >&2; exit 1; }

log() { echo "[$(date +%T)] $*" >&2; }

# --- the private server ------------------------------------------------------

# shellcheck source=scripts/test-server.sh
. "$repo/scripts/test-server.sh"

# A fresh server process for each run, on the same root and password.
server_start() {
    test_server_start "$T/server" --port "$port" --user SYSDBA --own-lock >>"$T/server.log" || {
        echo "the bench server did not start; see $T/server.log and $T/server/" >&2
        return 1
    }
    server_pid=$TEST_SERVER_PID
}

server_stop() {
    test_server_halt
    server_pid=
}

cleanup() {
    # The root holds the password's verifier: never left behind.
    test_server_stop >>"$T/server.log" 2>&1 || true
    rm -rf "$T/srv" "$T/out"
    if [[ ${CLEAN:-0} == 1 ]]; then rm -rf "$T/data" "$T/tmpl"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- data and databases ------------------------------------------------------

generate() {
    local set=$1
    [[ -d $T/data/$set ]] && return 0
    log "generating $set"
    rm -rf "$T/data/$set.part"
    "$here/gen_data.py" "$T/data/$set.part" "$set" >>"$T/setup.log"
    mv "$T/data/$set.part" "$T/data/$set"
}

make_template() {
    local db=$1
    rm -f "$db"
    {
        echo "create database '$db' page_size 16384;"
        cat "$repo/tests/fixtures/practice.sql" "$here/bench-data.sql"
    } | ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b >>"$T/setup.log" 2>&1
    gfix -user ZELMORAN -write sync "$db"
}

# A database holding the workload, for the extractions. Normally it is the
# one the project's first embedded import left (run_one keeps it); without one
# the reference loader fills it.
loaded_template() {
    local set=$1 db=$T/tmpl/loaded_$1.fdb
    [[ -f $db ]] && return 0
    log "loading $set into a template for the extractions"
    cp "$T/tmpl/practice.fdb" "$db.part"
    ISC_USER=ZELMORAN env -u ISC_PASSWORD "$reference/raw_loader" -s 65535 "$db.part" "$T/data/$set" >>"$T/setup.log"
    mv "$db.part" "$db"
}

setup() {
    mkdir -p "$T/data" "$T/tmpl" "$results"
    : >"$T/setup.log"
    log "building"
    ninja -C "$build" -j2 quorvane_bench skip_folder_fsync >>"$T/setup.log"
    ninja -C "$build" -j2 quorvane-cli >>"$T/setup.log"
    cmake -S "$reference_src" -B "$reference" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$T/setup.log"
    cmake --build "$reference" -j2 >>"$T/setup.log"
    local set
    for set in $workloads; do generate "$set"; done
    [[ $memory == 1 ]] && for set in mem20m mem2g; do generate "$set"; done
    [[ -f $T/tmpl/practice.fdb ]] || make_template "$T/tmpl/practice.fdb"
}

# --- one run -----------------------------------------------------------------

# command_for PROGRAM OP: sets `command` (and `preload`, environment for it)
# to the program that runs OP; the run appends DATABASE and FOLDER.
#   ours_nodirsync is the project's extraction with folder flushes made no-ops
#   by a preloaded library: it measures what they cost, nothing more.
command_for() {
    case $1-$2 in
        ours-import | ours-extract) command=("$build/bench/quorvane_bench" "$2") ;;
        ours_nodirsync-extract)
            command=("$build/bench/quorvane_bench" "$2")
            preload=("LD_PRELOAD=$build/bench/libskip_folder_fsync.so")
            ;;
        # The same database work per file as the project's import (each row read
        # back), with the project's segment size.
        rawr-import) command=("$reference/raw_loader" -s 65535 -r) ;;
        raw16-import) command=("$reference/raw_loader" -s 16384) ;;
        raw64-import) command=("$reference/raw_loader" -s 65535) ;;
        qt-import) command=("$reference/qt_loader") ;;
        # The command line runs the window's run code without the window.
        cli-import | cli-extract) command=("$here/cli_run.sh" "$build/cli/quorvane-cli" "$2") ;;
        # The same file and database work per row as the project's extraction.
        rawxFRr-extract) command=("$reference/raw_extractor" -F -R -r) ;;
        rawxF-extract) command=("$reference/raw_extractor" -F) ;;
        rawx-extract) command=("$reference/raw_extractor") ;;
        *) echo "unknown run $1 $2" >&2; return 1 ;;
    esac
}

# CPU seconds (user + system) a running process has used so far.
cpu_seconds() {
    local stat
    local -a fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo "scale=2; (${fields[11]} + ${fields[12]}) / $(getconf CLK_TCK)" | bc
}

# run_one PROGRAM OP MODE WORKLOAD ROUND
#   PROGRAM: one that command_for knows for OP.
# The first embedded import of a workload by the project is kept as the
# template of that workload's extractions.
run_one() {
    local program=$1 op=$2 mode=$3 workload=$4 round=$5
    local work=$T/srv db=$T/srv/run.fdb out=$T/out/$program-$mode-$workload-$round folder template keep=
    if [[ $op == import ]]; then
        template=$T/tmpl/practice.fdb
        [[ $program-$mode == ours-emb && ! -f $T/tmpl/loaded_$workload.fdb ]] && keep=$T/tmpl/loaded_$workload.fdb
    else
        loaded_template "$workload"
        template=$T/tmpl/loaded_$workload.fdb
    fi
    rm -rf "$work"
    mkdir -p "$work" "$out"
    cp "$template" "$db"
    if [[ $op == import ]]; then folder=$T/data/$workload; else folder=$out; fi

    local -a command preload=()
    command_for "$program" "$op" || return 1

    local name=$db
    local -a credentials=(ISC_USER=ZELMORAN)
    if [[ $mode == srv ]]; then
        server_start
        name=127.0.0.1/$port:$db
        credentials=(ISC_USER=SYSDBA "ISC_PASSWORD=$QUORVANE_TEST_PASSWORD")
        [[ $program == ours* ]] && command+=(--server-pid "$server_pid")
    fi
    sync
    sleep 1

    local tag=$program-$op-$mode-$workload-$round
    local status=0
    env -u ISC_PASSWORD "${credentials[@]}" "${preload[@]}" HOME="$work" QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f '%M %U %S' -o "$results/$tag.rss" "${command[@]}" "$name" "$folder" \
        >"$results/$tag.out" 2>"$results/$tag.err" || status=$?
    local server_hwm=0 server_cpu=
    if [[ $mode == srv ]]; then
        server_hwm=$(awk '/^VmHWM/{print $2}' "/proc/$server_pid/status" 2>/dev/null || echo 0)
        server_cpu=$(cpu_seconds "$server_pid")
        server_stop
    fi
    if ((status != 0)); then
        log "$tag FAILED (exit $status); see $results/$tag.err"
        return 1
    fi

    local line
    line=$(head -1 "$results/$tag.out")
    value() { sed -nE "s#.* $1=([0-9.]+).*#\\1#p" <<<"$line"; }
    local files bytes seconds mbps filesps client_hwm client_user client_sys client_cpu
    files=$(value files)
    bytes=$(value bytes)
    seconds=$(value seconds)
    mbps=$(value MB/s)
    filesps=$(value files/s)
    read -r client_hwm client_user client_sys < <(tail -1 "$results/$tag.rss")
    client_cpu=$(echo "$client_user + $client_sys" | bc)
    # A wrapper script gives the figures of the program it wraps, without its own.
    if [[ -n $(value process_cpu_s) ]]; then
        client_cpu=$(value process_cpu_s)
        client_hwm=$(value process_hwm_kb)
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$program" "$op" "$mode" "$workload" \
        "$round" "$files" "$bytes" "$seconds" "$mbps" "$filesps" "$client_hwm" "$server_hwm" "$client_cpu" \
        "$server_cpu" >>"$tsv"
    log "$tag: $mbps MB/s, $filesps files/s, client ${client_hwm} kB ${client_cpu} s CPU," \
        "server ${server_hwm} kB ${server_cpu:-0} s CPU"
    [[ -n $keep ]] && mv "$db" "$keep"
    rm -rf "$work"
}

# Extracted files are removed a round later: files deleted just before a run
# make ext4 skip their inodes, one by one, whenever it makes a new file.
drop_outputs() {
    rm -rf "$T/out"
    mkdir -p "$T/out"
}

# The programs in a different order every round, so that none always runs
# first after the data was written, or right after another in the same slot.
rotate() {
    local shift=$1
    shift
    local -a items=("$@")
    local n=${#items[@]} i
    for ((i = 0; i < n; i++)); do printf '%s ' "${items[(i + shift) % n]}"; done
}

rounds_of_runs() {
    local round workload mode program
    if [[ $extra == 1 ]]; then
        importers+=(raw16)
        extractors+=(rawx)
    fi
    for ((round = 1; round <= rounds; round++)); do
        log "round $round of $rounds"
        drop_outputs
        for workload in $workloads; do
            for mode in $modes; do
                for program in $(rotate "$round" "${importers[@]}"); do
                    run_one "$program" import "$mode" "$workload" "$round" || failures=$((failures + 1))
                done
                for program in $(rotate "$round" "${extractors[@]}"); do
                    run_one "$program" extract "$mode" "$workload" "$round" || failures=$((failures + 1))
                done
            done
        done
    done
}

# Peak memory with 20 MB and with 2 GB, embedded, for the project and for the
# reference programs that do the same work, which show what the engine itself adds. The 2 GB
# extraction template is the database of the project's 2 GB import.
memory_runs() {
    log "memory runs"
    local set program
    drop_outputs
    for set in mem20m mem2g; do
        for program in ours rawr; do run_one "$program" import emb "$set" 1 || failures=$((failures + 1)); done
        for program in ours rawxFRr; do run_one "$program" extract emb "$set" 1 || failures=$((failures + 1)); done
        rm -f "$T/tmpl/loaded_$set.fdb"
        drop_outputs
    done
}

# --- main --------------------------------------------------------------------

setup
[[ -f $tsv ]] && mv "$tsv" "$results/runs-$(date +%Y%m%d-%H%M%S).tsv"
printf 'program\top\tmode\tworkload\tround\tfiles\tbytes\tseconds\tmbps\tfilesps\tclient_hwm_kb\tserver_hwm_kb\tclient_cpu_s\tserver_cpu_s\n' >"$tsv"
rounds_of_runs
[[ $memory == 1 ]] && memory_runs
python3 "$here/summarize.py" "$tsv" | tee "$results/summary.md"
if ((failures > 0)); then
    echo "$failures run(s) failed; their figures are missing above" >&2
    exit 1
fi
