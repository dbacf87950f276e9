#!/usr/bin/env bash
# What a slow link to the server costs: quorvane-cli's import, extraction,
# `import --skip-existing`, `check` and the watch (one scan, from its arrival
# to DONE), beside raw_loader -r and raw_extractor -F -R -r of
# ../shared/reference-bench, through a delaying proxy of the bench's own
# (bench/delay_proxy.py) at each round trip. Prints, per run, the median time
# and the client's waits for the server per file (turns from request to
# answer as the proxy sees them, the attachment and the preparations
# included).
#
#   bench/slow-link.sh [ROUNDS]      ROUNDS defaults to 1
#
# Environment:
#   BENCH_TMP   work folder (/tmp/quorvane-slow-link)
#   BUILD_DIR   the project's build folder, already configured (<repo>/build)
#   BENCH_PORT  port of the bench's server (3067)
#   PROXY_PORT  first port tried for the proxy (BENCH_PORT + 10000); it takes
#               the first two free ones from there, to listen and to answer
#               its count
#   RTTS        round trips in ms ("0 1 10 40")
#   RUNS        "import skip check extract import1m extract1m watch raw rawx raw1m rawx1m"
#               by default
#   SETTLE      the watch's settle time, seconds (1)
#
# Needs root (it starts a Firebird server of its own). Results:
# $BENCH_TMP/results/slow-link.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
rounds=${1:-1}
T=${BENCH_TMP:-/tmp/quorvane-slow-link}
build=${BUILD_DIR:-$repo/build}
port=${BENCH_PORT:-3067}
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
proxy_port=${PROXY_PORT:-$((port + 10000))}
while port_taken "$proxy_port"; do proxy_port=$((proxy_port + 1)); done
control_port=$((proxy_port + 1))
while port_taken "$control_port"; do control_port=$((control_port + 1)); done
read -r -a rtts <<<"${RTTS:-0 1 10 40}"
read -r -a runs <<<"${RUNS:-import skip check extract import1m extract1m watch raw rawx raw1m rawx1m}"
settle=${SETTLE:-1}
reference_src=${REFERENCE_BENCH:-$(cd "$repo/.." && pwd)/shared/reference-bench}
reference=$build/reference-bench
results=$T/results
proxy_pid=
watch_pid=

[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [ROUNDS]" >&2; exit 2; }
((EUID == 0)) || { echo "$0 needs root: it starts a Firebird server of its own" >&2; exit 1; }

log() { echo "[$(date +%T)] $*" >&2; }

# shellcheck source=scripts/test-server.sh
. "$repo/scripts/test-server.sh"

stop_proxy() {
    if [[ -n $proxy_pid ]]; then
        kill "$proxy_pid" 2>/dev/null || true
        wait "$proxy_pid" 2>/dev/null || true
    fi
    proxy_pid=
}

cleanup() {
    if [[ -n $watch_pid ]]; then kill "$watch_pid" 2>/dev/null || true; fi
    stop_proxy
    # The root holds the password's verifier: never left behind.
    test_server_stop >>"$T/server.log" 2>&1 || true
    rm -rf "$T/run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- data, databases, server ----------------------------------------------------

make_database() {
    local db=$1
    rm -f "$db"
    {
        echo "create database '$db' page_size 16384;"
        cat "$repo/tests/fixtures/practice.sql" "$here/bench-data.sql"
    } | ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b >>"$T/setup.log" 2>&1
    gfix -user ZELMORAN -write sync "$db"
}

# loaded SET: a template holding the set, loaded embedded by the reference loader.
loaded() {
    local db=$T/tmpl/loaded_$1.fdb
    [[ -f $db ]] && return 0
    cp "$T/tmpl/practice.fdb" "$db.part"
    ISC_USER=ZELMORAN env -u ISC_PASSWORD "$reference/raw_loader" -s 65535 "$db.part" "$T/data/$1" >>"$T/setup.log"
    mv "$db.part" "$db"
}

setup() {
    mkdir -p "$T/data" "$T/tmpl" "$results"
    : >"$T/setup.log"
    log "building"
    ninja -C "$build" -j3 quorvane-cli >>"$T/setup.log"
    cmake -S "$reference_src" -B "$reference" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$T/setup.log"
    cmake --build "$reference" -j3 >>"$T/setup.log"
    [[ -d $T/data/k50 ]] || "$here/gen_data.py" "$T/data/k50" custom --count 50 --sizes uniform:51200:51200 >>"$T/setup.log"
    [[ -d $T/data/m1 ]] || "$here/gen_data.py" "$T/data/m1" custom --count 10 --sizes uniform:1048576:1048576 \
        --seed 2 >>"$T/setup.log"
    [[ -f $T/tmpl/practice.fdb ]] || make_database "$T/tmpl/practice.fdb"
    loaded k50
    loaded m1
    test_server_start "$T/server" --port "$port" --user SYSDBA --own-lock >>"$T/server.log" || {
        echo "the bench server did not start; see $T/server.log" >&2
        return 1
    }
}

start_proxy() {
    python3 "$here/delay_proxy.py" "$proxy_port" "$port" "$1" "$control_port" &
    proxy_pid=$!
    local tries=0
    until (exec 3<>"/dev/tcp/127.0.0.1/$control_port") 2>/dev/null; do
        ((++tries < 100)) || { echo "the proxy did not start" >&2; return 1; }
        sleep 0.05
    done
}

turns() {
    local count
    exec 3<>"/dev/tcp/127.0.0.1/$control_port"
    read -r count <&3
    exec 3<&-
    echo "$count"
}

# --- one run ----------------------------------------------------------------------

# fresh TEMPLATE: a copy of it as $T/run/run.fdb with empty folders beside it.
fresh() {
    rm -rf "$T/run"
    mkdir -p "$T/run/out" "$T/run/home" "$T/run/inbox" "$T/run/done"
    cp "$T/tmpl/$1.fdb" "$T/run/run.fdb"
    sync
}

client() {
    env -u ISC_PASSWORD -u NOTIFY_SOCKET -u WATCHDOG_USEC ISC_USER=SYSDBA "ISC_PASSWORD=$QUORVANE_TEST_PASSWORD" \
        HOME="$T/run/home" "$@"
}

# run_one NAME: runs it once and sets `seconds`, `files` and `waits`.
run_one() {
    local name=127.0.0.1/$proxy_port:$T/run/run.fdb before after started ended status=0
    local -a command
    case $1 in
        import) fresh practice; files=50; command=("$build/cli/quorvane-cli" import "$name" "$T/data/k50") ;;
        skip) fresh loaded_k50; files=50; command=("$build/cli/quorvane-cli" import --skip-existing "$name" "$T/data/k50") ;;
        check) fresh loaded_k50; files=50; command=("$build/cli/quorvane-cli" check "$name" "$T/data/k50") ;;
        extract) fresh loaded_k50; files=50; command=("$build/cli/quorvane-cli" extract --yes "$name" "$T/run/out") ;;
        import1m) fresh practice; files=10; command=("$build/cli/quorvane-cli" import "$name" "$T/data/m1") ;;
        extract1m) fresh loaded_m1; files=10; command=("$build/cli/quorvane-cli" extract --yes "$name" "$T/run/out") ;;
        raw) fresh practice; files=50; command=("$reference/raw_loader" -s 65535 -r "$name" "$T/data/k50") ;;
        raw1m) fresh practice; files=10; command=("$reference/raw_loader" -s 65535 -r "$name" "$T/data/m1") ;;
        rawx) fresh loaded_k50; files=50; command=("$reference/raw_extractor" -F -R -r "$name" "$T/run/out") ;;
        rawx1m) fresh loaded_m1; files=10; command=("$reference/raw_extractor" -F -R -r "$name" "$T/run/out") ;;
        watch) run_watch; return ;;
        *) echo "unknown run $1" >&2; return 1 ;;
    esac
    before=$(turns)
    started=$(date +%s%N)
    client "${command[@]}" >"$results/$1.out" 2>"$results/$1.err" || status=$?
    ended=$(date +%s%N)
    after=$(turns)
    # check exits 3 for its warnings of rows already stored.
    if ((status != 0)) && ! [[ $status == 3 && $1 == check ]]; then
        log "$1 exited $status; see $results/$1.err"
        return 1
    fi
    seconds=$(echo "scale=3; ($ended - $started) / 1000000000" | bc)
    waits=$((after - before))
}

# One scan dropped into a watched folder: the time from its arrival to DONE,
# and the waits of that batch alone.
run_watch() {
    local name=127.0.0.1/$proxy_port:$T/run/run.fdb before after line tries=0
    fresh practice
    files=1
    client "$build/cli/quorvane-cli" watch --settle "$settle" --move-to "$T/run/done" "$name" "$T/run/inbox" \
        >"$results/watch.out" 2>"$results/watch.err" &
    watch_pid=$!
    until grep -qs "watching" "$results/watch.err"; do
        ((++tries < 600)) || { log "watch: no start line"; return 1; }
        sleep 0.1
    done
    sleep 1
    before=$(turns)
    line=$("$here/watch_drive.py" latency "$T/run/inbox" "$T/run/done" --count 1 --gap 0)
    sleep 0.5
    after=$(turns)
    # The watch is the child of the subshell that runs `client` in the background: a watch left
    # running would take the next round's scan too.
    pkill -TERM -P "$watch_pid" || true
    kill -TERM "$watch_pid" 2>/dev/null || true
    wait "$watch_pid" || true
    watch_pid=
    seconds=$(echo "scale=3; $(sed -nE 's/.*median_ms=([0-9]+).*/\1/p' <<<"$line") / 1000" | bc)
    waits=$((after - before))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

describe() {
    case $1 in
        import) echo 'import, 50 scans of 50 KB' ;;
        skip) echo 'import --skip-existing, the same 50 stored' ;;
        check) echo 'check, the same 50 stored' ;;
        extract) echo 'extract --yes, 50 rows of 50 KB' ;;
        import1m) echo 'import, 10 scans of 1 MB' ;;
        extract1m) echo 'extract --yes, 10 rows of 1 MB' ;;
        watch) echo "watch, one scan, arrival to DONE (settle $settle s)" ;;
        raw) echo 'raw_loader -r, 50 of 50 KB' ;;
        raw1m) echo 'raw_loader -r, 10 of 1 MB' ;;
        rawx) echo 'raw_extractor -F -R -r, 50 of 50 KB' ;;
        rawx1m) echo 'raw_extractor -F -R -r, 10 of 1 MB' ;;
    esac
}

# --- main -----------------------------------------------------------------------

setup
declare -A cell
for rtt in "${rtts[@]}"; do
    start_proxy "$rtt"
    for run in "${runs[@]}"; do
        declare -a times=()
        waits_seen=
        for ((round = 1; round <= rounds; round++)); do
            run_one "$run" || continue
            times+=("$seconds")
            waits_seen=$waits
        done
        if ((${#times[@]} == 0)); then
            cell[$run,$rtt]="failed"
            continue
        fi
        per_file=$(echo "scale=1; $waits_seen / $files" | bc)
        cell[$run,$rtt]="$(median "${times[@]}") s, $per_file"
        log "$run at $rtt ms: ${cell[$run,$rtt]} waits per file ($waits_seen in all)"
    done
    stop_proxy
done

{
    printf '| run |'
    for rtt in "${rtts[@]}"; do printf ' %s ms: time, waits per file |' "$rtt"; done
    printf '\n|---|'
    for _ in "${rtts[@]}"; do printf -- '---|'; done
    printf '\n'
    for run in "${runs[@]}"; do
        printf '| %s |' "$(describe "$run")"
        for rtt in "${rtts[@]}"; do printf ' %s |' "${cell[$run,$rtt]}"; done
        printf '\n'
    done
} | tee "$results/slow-link.md"
