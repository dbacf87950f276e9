#!/usr/bin/env bash
# What the watch's question "is this file already stored?" costs per batch as
# ATTACHMENTS grows: for each row count, with and without an index on
# ORIGINAL_FILENAME, embedded and over a loopback server, bench/already_stored
# reads the table as the watch's start does, then per batch reads the rows
# committed since and looks up each file of a batch (some of them stored, the
# others not). Prints the read at start, the median and the longest batch, the
# rows held in memory and the process's peak memory.
#
#   bench/watch-lookup.sh [-n "N ..."] [-b BATCH] [-r ROUNDS]
#       -n  existing row counts (default "0 1000000")
#       -b  files per batch (default 50; a fifth of them stored)
#       -r  batches measured (default 20)
#
# Environment: BENCH_TMP (/tmp/quorvane-lookup; the databases of N rows are
# kept there for the next run), BUILD_DIR (<repo>/build), BENCH_PORT (3052, the
# next free one is taken), MODES ("emb srv"). Needs root (it starts a Firebird
# server of its own).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
T=${BENCH_TMP:-/tmp/quorvane-lookup}
build=${BUILD_DIR:-$repo/build}
port=${BENCH_PORT:-3052}
modes=${MODES:-emb srv}
sizes="0 1000000"
batch=50
rounds=20

while getopts "n:b:r:" option; do
    case $option in
        n) sizes=$OPTARG ;;
        b) batch=$OPTARG ;;
        r) rounds=$OPTARG ;;
        *) echo "usage: $0 [-n \"N ...\"] [-b BATCH] [-r ROUNDS]" >&2; exit 2 ;;
    esac
done
((EUID == 0)) || { echo "$0 needs root: it starts a Firebird server of its own" >&2; exit 1; }

log() { echo "[$(date +%T)] $*" >&2; }

# shellcheck source=scripts/test-server.sh
. "$repo/scripts/test-server.sh"
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
server_up=0
cleanup() { if ((server_up)); then test_server_stop >>"$T/server.log" 2>&1 || true; fi; }
trap cleanup EXIT

mkdir -p "$T"
ninja -C "$build" -j2 already_stored >"$T/build.log"

# rows_N.fdb: N rows named as a practice's history, the last "stored" rows of the batch among them.
make_rows() {
    local n=$1 db=$T/rows_$1.fdb
    [[ -f $db ]] && return 0
    log "building a database of $n rows (once; kept in $T)"
    rm -f "$db.part"
    {
        echo "create database '$db.part' page_size 16384;"
        cat "$repo/tests/fixtures/practice.sql" "$here/bench-data.sql"
        cat <<SQL
set term ^;
execute block as
    declare id integer = 1;
begin
    while (id <= $n) do
    begin
        insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID, PREGLED_ID,
                                 CREATION_DATE, CREATION_TIME)
        values (:id, lpad(:id, 7, '0') || '_2015-06-01_1.jpg', 40960 + mod(:id * 7919, 20480),
                iif(mod(:id, 10) = 0, 'A', null), 1 + mod(:id, 500), 0, date '2015-01-01', time '10:00:00');
        id = id + 1;
    end
end^
set term ;^
set generator GEN_ATTACHMENT to $n;
commit;
SQL
    } | ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b >>"$T/setup.log" 2>&1
    mv "$db.part" "$db"
}

# The batch: files of 40 to 60 kB that begin and end as a JPEG does; the stored ones get a row each in
# every copy of a database.
make_batch() {
    [[ -d $T/batch_$batch ]] && return 0
    python3 - "$T/batch_$batch.part" "$batch" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
rng = random.Random(35)
for i in range(count):
    with open(os.path.join(folder, f"1000001_2026-01-01_{i}.jpg"), "wb") as f:
        # Whole JPEGs by their framing, as import and the watch take only those.
        f.write(b"\xff\xd8" + rng.randbytes(rng.randint(40960, 61440) - 4) + b"\xff\xd9")
PY
    mv "$T/batch_$batch.part" "$T/batch_$batch"
}

# copy_with N INDEX: a copy of rows_N with a fifth of the batch stored, and the index when asked.
copy_with() {
    local n=$1 indexed=$2 db=$T/run.fdb
    cp "$T/rows_$n.fdb" "$db"
    local stored=$T/stored
    rm -rf "$stored" && mkdir -p "$stored" "$T/home"
    local i=0
    for file in "$T/batch_$batch"/*; do
        ((i++ % 5 == 0)) && cp "$file" "$stored/"
    done
    HOME=$T/home ISC_USER=ZELMORAN env -u ISC_PASSWORD "$build/cli/quorvane-cli" import "$db" "$stored" \
        >>"$T/setup.log" 2>&1 || true
    if ((indexed)); then
        echo "create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME); commit;" |
            ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b "$db" >>"$T/setup.log" 2>&1
    fi
}

make_batch
for n in $sizes; do make_rows "$n"; done
if [[ $modes == *srv* ]]; then
    while port_taken "$port"; do port=$((port + 1)); done
    test_server_start "$T/server" --port "$port" --user SYSDBA --own-lock >>"$T/server.log"
    server_up=1
fi

printf '%-8s %-4s %-6s %10s %10s %10s %12s %12s\n' rows mode index read-ms batch-ms max-ms rows-held peak-rss-kb
for n in $sizes; do
    for indexed in 0 1; do
        for mode in $modes; do
            copy_with "$n" "$indexed"
            if [[ $mode == srv ]]; then
                chown firebird: "$T/run.fdb" 2>/dev/null || true
                name=127.0.0.1/$port:$T/run.fdb user=$QUORVANE_TEST_USER password=$QUORVANE_TEST_PASSWORD
            else
                name=$T/run.fdb user=ZELMORAN password=
            fi
            out=$(ISC_USER=$user ISC_PASSWORD=$password "$build/bench/already_stored" "$name" "$T/batch_$batch" "$rounds")
            value() { grep "^$1|" <<<"$out" | cut -d'|' -f2; }
            [[ $(value batch-found) == $(((batch + 4) / 5)) ]] ||
                { echo "found $(value batch-found) stored files, not $(((batch + 4) / 5))" >&2; exit 1; }
            printf '%-8s %-4s %-6s %10s %10s %10s %12s %12s\n' "$n" "$mode" "$( ((indexed)) && echo yes || echo no)" \
                "$(value read-ms)" "$(value batch-ms-median)" "$(value batch-ms-max)" "$(value rows-held)" \
                "$(value peak-rss-kb)"
        done
    done
done
