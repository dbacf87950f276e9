#!/usr/bin/env bash
# What `quorvane-cli watch` costs and how soon it stores a scan: the figures
# of its targets, embedded and over a loopback server of the bench's own.
# bench/watch_drive.py plays the scanner and sees each file arrive in DONE
# through inotify (a file moves there only after its row is committed).
#
#   latency     files dropped one at a time, GAP seconds apart, at the
#               default settle time unless told: median and p90 from each
#               file's close to its arrival in DONE
#   idle        a watch with nothing arriving, DELAY seconds after one batch,
#               in inotify mode, no watchdog: its processor time (schedstat of every
#               thread, and /proc/PID/stat's ticks) and its wake-ups
#               (context switches, with the threads that woke)
#   throughput  a burst of small files renamed into the folder at once, from
#               the last rename to the last file in DONE, at a short settle
#               time that is subtracted; against one
#               `import --skip-existing --move-to` of the same files
#   memory      files arriving in waves, each once the one before is in
#               DONE: the watch's peak memory (VmHWM) after the first 1,000
#               and at the end
#
#   bench/watch.sh [-s SETTLE] [-n FILES] [-g GAP] [-i SECONDS] [-d DELAY] [-b BURST]
#                  [-q SHORT] [-k SOAK] [-w WAVE] [-r ROUNDS]
#       -s  settle of the latency runs, seconds (5, the default of watch)
#       -n  files of the latency runs (100); -g seconds between them (1)
#       -i  idle seconds (60); -d seconds from the batch to the idle time (2)
#       -b  files of the burst (2000); -r rounds of the burst, medians (3)
#       -q  the short settle of the burst and the soak, seconds (0.5)
#       -k  files of the soak (20000); -w files per wave (1000)
#
# Environment:
#   BENCH_TMP   work folder (/tmp/quorvane-watch-bench)
#   BUILD_DIR   the project's build folder, already configured (<repo>/build)
#   BENCH_PORT  first port tried for the bench's own server (3053); the next
#               free one is taken
#   MODES       "emb srv" by default
#   PARTS       "latency idle throughput memory" by default
#
# Needs root (it starts a Firebird server of its own for srv).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
T=${BENCH_TMP:-/tmp/quorvane-watch-bench}
build=${BUILD_DIR:-$repo/build}
port=${BENCH_PORT:-3053}
modes=${MODES:-emb srv}
parts=${PARTS:-latency idle throughput memory}
drive=$here/watch_drive.py
settle=5 latency_files=100 gap=1 idle_seconds=60 delay=2 burst=2000 short=0.5 soak=20000 wave=1000 rounds=3

while getopts "s:n:g:i:d:b:q:k:w:r:" option; do
    case $option in
        s) settle=$OPTARG ;;
        n) latency_files=$OPTARG ;;
        g) gap=$OPTARG ;;
        i) idle_seconds=$OPTARG ;;
        d) delay=$OPTARG ;;
        b) burst=$OPTARG ;;
        q) short=$OPTARG ;;
        k) soak=$OPTARG ;;
        w) wave=$OPTARG ;;
        r) rounds=$OPTARG ;;
        *) sed -n '/^#   bench/,/^#       -k/p' "$0" >&2; exit 2 ;;
    esac
done
((EUID == 0)) || { echo "$0 needs root: it starts a Firebird server of its own" >&2; exit 1; }
((soak >= 1000)) || { echo "the soak needs at least 1,000 files" >&2; exit 2; }

log() { echo "[$(date +%T)] $*" >&2; }

# --- the bench's own server ---------------------------------------------------

# shellcheck source=scripts/test-server.sh
. "$repo/scripts/test-server.sh"

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

server_up=0
watch_pid=
cleanup() {
    if [[ -n $watch_pid ]]; then kill "$watch_pid" 2>/dev/null || true; fi
    # The root holds the password's verifier: never left behind.
    if ((server_up)); then test_server_stop >>"$T/server.log" 2>&1 || true; fi
    rm -rf "$T/run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

setup() {
    mkdir -p "$T/tmpl" "$T/results"
    : >"$T/setup.log"
    log "building"
    ninja -C "$build" -j2 quorvane-cli >>"$T/setup.log"
    if [[ ! -f $T/tmpl/watch.fdb ]]; then
        {
            echo "create database '$T/tmpl/watch.fdb.part' page_size 16384;"
            cat "$repo/tests/fixtures/practice.sql" "$here/bench-data.sql"
        } | ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b >>"$T/setup.log" 2>&1
        gfix -user ZELMORAN -write sync "$T/tmpl/watch.fdb.part"
        mv "$T/tmpl/watch.fdb.part" "$T/tmpl/watch.fdb"
    fi
    if [[ " $modes " == *" srv "* ]]; then
        while port_taken "$port"; do port=$((port + 1)); done
        test_server_start "$T/server" --port "$port" --user SYSDBA --own-lock >>"$T/server.log" || {
            echo "the bench server did not start; see $T/server.log" >&2
            return 1
        }
        server_up=1
    fi
}

# --- one run ------------------------------------------------------------------

# fresh MODE: a new database and empty folders in $T/run; sets name and credentials.
fresh() {
    rm -rf "$T/run"
    mkdir -p "$T/run/inbox" "$T/run/done" "$T/run/home"
    cp "$T/tmpl/watch.fdb" "$T/run/run.fdb"
    name=$T/run/run.fdb
    credentials=(ISC_USER=ZELMORAN)
    if [[ $1 == srv ]]; then
        name=127.0.0.1/$port:$T/run/run.fdb
        credentials=(ISC_USER=SYSDBA "ISC_PASSWORD=$QUORVANE_TEST_PASSWORD")
    fi
    sync
}

cli_env() { echo env -u ISC_PASSWORD -u NOTIFY_SOCKET -u WATCHDOG_USEC; }

# start_watch TAG OPTION...: the watch in the background, once its start line is out.
start_watch() {
    local tag=$1
    shift
    # Not through a function, which would run in a subshell of its own: $! is the watch itself (env execs it).
    $(cli_env) "${credentials[@]}" HOME="$T/run/home" "$build/cli/quorvane-cli" watch "$@" --move-to "$T/run/done" \
        "$name" "$T/run/inbox" >"$T/results/$tag.out" 2>"$T/results/$tag.err" &
    watch_pid=$!
    local tries=0
    until grep -qs "watching" "$T/results/$tag.err"; do
        kill -0 "$watch_pid" 2>/dev/null || { log "$tag: the watch ended; see $T/results/$tag.err"; return 1; }
        ((++tries < 600)) || { log "$tag: no start line"; return 1; }
        sleep 0.1
    done
}

stop_watch() {
    kill -TERM "$watch_pid"
    wait "$watch_pid" || log "the watch exited $?"
    watch_pid=
}

# figure LINE KEY: the value of KEY=... in a line of watch_drive.py.
figure() { sed -nE "s/.*(^| )$2=([^ ]+).*/\2/p" <<<"$1"; }

declare -a rows

run_latency() {
    local mode=$1 line
    fresh "$mode"
    start_watch "latency-$mode" --settle "$settle"
    line=$("$drive" latency "$T/run/inbox" "$T/run/done" --count "$latency_files" --gap "$gap")
    stop_watch
    log "latency $mode: $line"
    rows+=("| $mode | latency, settle $settle s | $(figure "$line" files) files, $gap s apart | median $(figure "$line" median_ms) ms, p90 $(figure "$line" p90_ms) ms, max $(figure "$line" max_ms) ms | median <= $(echo "$settle * 1000 + 1000" | bc | cut -d. -f1) ms |")
}

run_idle() {
    local mode=$1 line
    fresh "$mode"
    start_watch "idle-$mode"
    "$drive" stage "$T/run/inbox" --count 1 --tag idle
    until [[ -n $(ls "$T/run/done") ]]; do sleep 0.2; done
    sleep "$delay"
    line=$("$drive" idle --pid "$watch_pid" --seconds "$idle_seconds")
    stop_watch
    log "idle $mode: $line"
    rows+=("| $mode | idle, inotify, rescan 5 min | ${idle_seconds} s from ${delay} s after a batch | $(figure "$line" cpu_ms) ms CPU ($(figure "$line" stat_cpu_ms) ms in ticks), $(figure "$line" wakeups) wake-ups of $(figure "$line" threads) threads ($(figure "$line" woke)) | < 20 ms, no wake-ups |")
}

run_throughput() {
    local mode=$1 round line ms user system
    local -a watch_ms import_ms watch_cpu import_cpu
    for ((round = 1; round <= rounds; round++)); do
        fresh "$mode"
        "$drive" stage "$T/run/inbox" --count "$burst"
        local started ended
        started=$(date +%s%N)
        $(cli_env) "${credentials[@]}" HOME="$T/run/home" /usr/bin/time -f '%U %S' -o "$T/results/import-$mode-$round.time" \
            "$build/cli/quorvane-cli" import --skip-existing --move-to "$T/run/done" "$name" "$T/run/inbox" >"$T/results/import-$mode-$round.out" 2>&1 ||
            log "import exited $?"
        ended=$(date +%s%N)
        import_ms+=($(((ended - started) / 1000000)))
        read -r user system <"$T/results/import-$mode-$round.time"
        import_cpu+=("$(echo "($user + $system) * 1000" | bc | cut -d. -f1)")

        fresh "$mode"
        "$drive" stage "$T/run/stage" --count "$burst"
        start_watch "burst-$mode-$round" --settle "$short"
        line=$("$drive" burst --pid "$watch_pid" "$T/run/stage" "$T/run/inbox" "$T/run/done")
        stop_watch
        ms=$(figure "$line" ms)
        watch_ms+=($((ms - $(echo "$short * 1000" | bc | cut -d. -f1))))
        watch_cpu+=("$(figure "$line" cpu_ms)")
        log "throughput $mode round $round: import ${import_ms[-1]} ms (CPU ${import_cpu[-1]} ms)," \
            "watch $ms ms less ${short} s settle (CPU ${watch_cpu[-1]} ms)"
    done
    local result
    result=$(python3 -c 'import statistics, sys
w, i, wc, ic = ([int(x) for x in a.split()] for a in sys.argv[1:])
m = statistics.median
print("%d %d %.2f %d %d %.2f" % (m(w), m(i), m(i) / m(w), m(wc), m(ic), m(ic) / m(wc)))' \
        "${watch_ms[*]}" "${import_ms[*]}" "${watch_cpu[*]}" "${import_cpu[*]}")
    read -r wm im ratio wc ic cratio <<<"$result"
    rows+=("| $mode | throughput, settle $short s subtracted | $burst files of 4 KB, median of $rounds | wall: watch $wm ms, import $im ms: ${ratio}x; CPU: watch $wc ms, import $ic ms: ${cratio}x | >= 0.9x |")
}

run_memory() {
    local mode=$1 line
    fresh "$mode"
    start_watch "soak-$mode" --settle "$short"
    line=$("$drive" soak "$T/run/inbox" "$T/run/done" --pid "$watch_pid" --count "$soak" --wave "$wave")
    stop_watch
    log "memory $mode: $line"
    rows+=("| $mode | memory, settle $short s | $(figure "$line" files) files in waves of $wave, $(figure "$line" seconds) s | VmHWM $(($(figure "$line" hwm_after_1000_kb) / 1024)) MB after 1,000, $(($(figure "$line" hwm_end_kb) / 1024)) MB at the end: $(figure "$line" growth_kb) kB more | within 16 MB |")
}

# --- main ---------------------------------------------------------------------

setup
for mode in $modes; do
    for part in $parts; do
        log "$part, $mode"
        "run_$part" "$mode"
    done
done
{
    echo "| mode | run | files | figures | target |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
} | tee "$T/results/summary.md"
