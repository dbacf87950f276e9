#!/usr/bin/env bash
# What the size of ATTACHMENTS costs each run: imports FILES small files into
# practice databases that hold N rows already (the window's import and
# quorvane-cli import), extracts them again, and runs quorvane-cli's check,
# verify, import --skip-existing and verify-extracted against them, embedded
# and over a loopback server, the comparisons also against a copy of the
# database that an administrator gave an index on ORIGINAL_FILENAME; beside the
# project's import and extraction (the window's, and quorvane-cli extract --yes)
# the reference programs do the same database
# and file work (raw_loader -r, raw_extractor -F -R -r). Prints, per N, mode
# and program, the medians of wall time, CPU (user + system) and peak memory of
# the process, with the ratios that matter: speed against the reference, and
# time and peak memory against the same run at the smallest N.
#
#   bench/table-scale.sh [-n "N ..."] [-f FILES] [-r ROUNDS]
#       -n  existing row counts (default "0 1000000")
#       -f  new scans imported, compared and extracted (default 1000)
#       -r  rounds; the table gives medians (default 3)
#
# Environment:
#   BENCH_TMP   work folder (/tmp/quorvane-scale); the databases of N rows
#               are built once and kept there for the next run
#   BUILD_DIR   the project's build folder, already configured (<repo>/build)
#   BENCH_PORT  first port tried for the bench's own server (3052; 3050 is
#               the tests', 3051 bench/compare.sh's); the next free one is taken
#   MODES       "emb srv" by default
#   PROGRAMS    the runs to make, among "ours-import cli-import raw-import
#               ours-extract raw-extract cli-extract cli-check cli-verify cli-skip
#               cli-extracted cli-import-ix cli-check-ix cli-verify-ix
#               cli-skip-ix" (all by default; -ix: with the index on
#               ORIGINAL_FILENAME)
#
# The existing rows are a practice's history: 90 % with a null BLOB, 9 % with
# the one-byte "A" left by an earlier extraction, 1 % with a small scan of
# 1-8 KB; every row whose BLOB is set has its file in the extraction folder
# already, as after earlier extractions, so that the extraction writes the
# new scans only. Needs root (it starts a Firebird server of its own).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
T=${BENCH_TMP:-/tmp/quorvane-scale}
build=${BUILD_DIR:-$repo/build}
port=${BENCH_PORT:-3052}
modes=${MODES:-emb srv}
reference_src=${REFERENCE_BENCH:-$(cd "$repo/.." && pwd)/shared/reference-bench}
reference=$build/reference-bench
sizes="0 1000000"
files=1000
rounds=3
results=$T/results
tsv=$results/runs.tsv
failures=0

while getopts "n:f:r:" option; do
    case $option in
        n) sizes=$OPTARG ;;
        f) files=$OPTARG ;;
        r) rounds=$OPTARG ;;
        *) echo "usage: $0 [-n \"N ...\"] [-f FILES] [-r ROUNDS]" >&2; exit 2 ;;
    esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "rounds: a positive number" >&2; exit 2; }
[[ $files =~ ^[1-9][0-9]*$ ]] || { echo "files: a positive number" >&2; exit 2; }
scans=$T/data/scans_$files
for n in $sizes; do [[ $n =~ ^[0-9]+$ ]] || { echo "row counts: numbers" >&2; exit 2; }; done
((EUID == 0)) || { echo "$0 needs root: it starts a Firebird server of its own" >&2; exit 1; }

log() { echo "[$(date +%T)] $*" >&2; }

# --- the bench's own server ---------------------------------------------------

# shellcheck source=scripts/test-server.sh
. "$repo/scripts/test-server.sh"

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

server_up=0
server_start() {
    while port_taken "$port"; do port=$((port + 1)); done
    test_server_start "$T/server" --port "$port" --user SYSDBA --own-lock >>"$T/server.log" || {
        echo "the bench server did not start; see $T/server.log" >&2
        return 1
    }
    server_up=1
}

cleanup() {
    # The root holds the password's verifier: never left behind.
    if ((server_up)); then test_server_stop >>"$T/server.log" 2>&1 || true; fi
    rm -rf "$T/run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- data and databases -------------------------------------------------------

# The N existing rows, made by the engine itself in one block.
existing_rows_sql() {
    cat <<SQL
set term ^;
execute block as
    declare id integer = 1;
begin
    while (id <= $1) do
    begin
        insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID, PREGLED_ID,
                                 CREATION_DATE, CREATION_TIME)
        values (:id, lpad(:id, 7, '0') || '_2015-06-01_1.jpg', 40960 + mod(:id * 7919, 20480),
                iif(mod(:id, 100) = 0, rpad('', 1024 + mod(:id * 37, 7168), 'scan'),
                    iif(mod(:id, 10) = 0, 'A', null)),
                1 + mod(:id, 500), 0, dateadd(mod(:id, 1825) day to date '2015-01-01'), time '10:00:00');
        id = id + 1;
    end
end^
set term ;^
set generator GEN_ATTACHMENT to $1;
commit;
SQL
}

# rows_N.fdb: the practice database with N rows; files_N: their extracted files.
make_rows_template() {
    local n=$1 db=$T/tmpl/rows_$1.fdb
    [[ -f $db && -d $T/tmpl/files_$n ]] && return 0
    log "building a database of $n rows (once; kept in $T/tmpl)"
    rm -f "$db.part"
    {
        echo "create database '$db.part' page_size 16384;"
        cat "$repo/tests/fixtures/practice.sql" "$here/bench-data.sql"
        existing_rows_sql "$n"
    } | ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b >>"$T/setup.log" 2>&1
    gfix -user ZELMORAN -write sync "$db.part"
    rm -rf "$T/tmpl/files_$n.part"
    python3 - "$n" "$T/tmpl/files_$n.part" <<'PY'
import os, sys
n, folder = int(sys.argv[1]), sys.argv[2]
os.makedirs(folder)
for i in range(10, n + 1, 10):
    with open(os.path.join(folder, f"{i}_{i:07d}_2015-06-01_1.jpg"), "wb") as f:
        f.write(b"A")
PY
    mv "$T/tmpl/files_$n.part" "$T/tmpl/files_$n"
    mv "$db.part" "$db"
}

# NAME_ix.fdb beside NAME.fdb: a copy with the index an administrator would add.
make_indexed_copy() {
    local db=$1 indexed=${1%.fdb}_ix
    [[ -f $indexed.fdb ]] && return 0
    log "indexing ORIGINAL_FILENAME in a copy of $(basename "$db")"
    cp "$db" "$indexed.part"
    echo "create index ATTACHMENTS_ORIGINAL_FILENAME on ATTACHMENTS (ORIGINAL_FILENAME); commit;" |
        ISC_USER=ZELMORAN env -u ISC_PASSWORD isql-fb -q -b "$indexed.part" >>"$T/setup.log" 2>&1
    mv "$indexed.part" "$indexed.fdb"
}

# loaded_N_F.fdb: the rows with the F scans imported, for the extractions and the comparisons.
make_loaded_template() {
    local n=$1 db=$T/tmpl/loaded_$1_$files.fdb
    [[ -f $db ]] && return 0
    log "importing the scans into a copy of the $n rows"
    cp "$T/tmpl/rows_$n.fdb" "$db.part"
    ISC_USER=ZELMORAN env -u ISC_PASSWORD "$reference/raw_loader" -s 65535 "$db.part" "$scans" \
        >>"$T/setup.log"
    mv "$db.part" "$db"
}

setup() {
    mkdir -p "$T/tmpl" "$T/data" "$results"
    : >"$T/setup.log"
    log "building"
    ninja -C "$build" -j2 quorvane_bench quorvane-cli >>"$T/setup.log"
    cmake -S "$reference_src" -B "$reference" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$T/setup.log"
    cmake --build "$reference" -j2 >>"$T/setup.log"
    if [[ ! -d $scans ]]; then
        "$here/gen_data.py" "$scans.part" custom --count "$files" --sizes uniform:40960:61440 --seed 21 \
            >>"$T/setup.log"
        mv "$scans.part" "$scans"
    fi
    local n
    for n in $sizes; do
        make_rows_template "$n"
        make_loaded_template "$n"
        make_indexed_copy "$T/tmpl/rows_$n.fdb"
        make_indexed_copy "$T/tmpl/loaded_${n}_$files.fdb"
    done
}

# --- one run ------------------------------------------------------------------

# run_one PROGRAM MODE N ROUND
run_one() {
    local program=$1 mode=$2 n=$3 round=$4
    local work=$T/run db=$T/run/run.fdb folder=$scans template=$T/tmpl/loaded_${n}_$files.fdb
    local -a command
    case $program in
        ours-import) command=("$build/bench/quorvane_bench" import) template=$T/tmpl/rows_$n.fdb ;;
        cli-import | cli-import-ix) command=("$build/cli/quorvane-cli" import) template=$T/tmpl/rows_$n.fdb ;;
        raw-import) command=("$reference/raw_loader" -s 65535 -r) template=$T/tmpl/rows_$n.fdb ;;
        ours-extract) command=("$build/bench/quorvane_bench" extract) folder=$work/out ;;
        raw-extract) command=("$reference/raw_extractor" -F -R -r) folder=$work/out ;;
        cli-extract) command=("$build/cli/quorvane-cli" extract --yes) folder=$work/out ;;
        cli-check | cli-check-ix) command=("$build/cli/quorvane-cli" check) ;;
        cli-verify | cli-verify-ix) command=("$build/cli/quorvane-cli" verify) ;;
        cli-skip | cli-skip-ix) command=("$build/cli/quorvane-cli" import --skip-existing) ;;
        cli-extracted) command=("$build/cli/quorvane-cli" verify-extracted) folder=$work/out ;;
        *) echo "unknown run $program" >&2; return 1 ;;
    esac
    [[ $program == *-ix ]] && template=${template%.fdb}_ix.fdb
    rm -rf "$work"
    mkdir -p "$work"
    cp "$template" "$db"
    # The files of the rows extracted before, as hard links: made in a moment, read like any file.
    [[ $folder == "$work/out" ]] && cp -al "$T/tmpl/files_$n" "$work/out" && folder=$work/out/

    local name=$db
    local -a credentials=(ISC_USER=ZELMORAN)
    if [[ $mode == srv ]]; then
        name=127.0.0.1/$port:$db
        credentials=(ISC_USER=SYSDBA "ISC_PASSWORD=$QUORVANE_TEST_PASSWORD")
    fi
    sync
    local tag=$program-$mode-$n-$round status=0
    env -u ISC_PASSWORD "${credentials[@]}" HOME="$work" QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f '%e %U %S %M' -o "$results/$tag.time" "${command[@]}" "$name" "$folder" \
        >"$results/$tag.out" 2>"$results/$tag.err" || status=$?
    # quorvane-cli: 3 tells of warnings or skipped files, which these runs have by design.
    if ((status != 0)) && ! [[ $program == cli-* && $status == 3 ]]; then
        log "$tag FAILED (exit $status); see $results/$tag.err"
        return 1
    fi
    local wall user sys peak seconds cpu
    read -r wall user sys peak < <(tail -1 "$results/$tag.time")
    cpu=$(echo "$user + $sys" | bc)
    # The import's and the extraction's own time (from connecting to the end), as the references tell theirs.
    seconds=$(sed -nE '1s#.* seconds=([0-9.]+).*#\1#p' "$results/$tag.out")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$program" "$mode" "$n" "$round" "$wall" "${seconds:-$wall}" \
        "$cpu" "$peak" >>"$tsv"
    log "$tag: ${wall} s wall, ${seconds:-$wall} s work, $cpu s CPU, $peak kB"
    rm -rf "$work"
}

read -r -a programs <<<"${PROGRAMS:-ours-import cli-import raw-import ours-extract raw-extract cli-extract cli-check cli-verify cli-skip cli-extracted cli-import-ix cli-check-ix cli-verify-ix cli-skip-ix}"

# The programs in another order every round, so that none always runs first.
rotate() {
    local shift=$1 n=${#programs[@]} i
    for ((i = 0; i < n; i++)); do printf '%s ' "${programs[(i + shift) % n]}"; done
}

# --- main ---------------------------------------------------------------------

setup
[[ " $modes " == *" srv "* ]] && server_start
[[ -f $tsv ]] && mv "$tsv" "$results/runs-$(date +%Y%m%d-%H%M%S).tsv"
printf 'program\tmode\trows\tround\twall_s\twork_s\tcpu_s\tpeak_kb\n' >"$tsv"
for ((round = 1; round <= rounds; round++)); do
    log "round $round of $rounds"
    for n in $sizes; do
        for mode in $modes; do
            for program in $(rotate "$round"); do
                run_one "$program" "$mode" "$n" "$round" || failures=$((failures + 1))
            done
        done
    done
done

python3 - "$tsv" <<'PY' | tee "$results/summary.md"
import csv, statistics, sys
from collections import defaultdict

runs = defaultdict(list)
with open(sys.argv[1]) as f:
    for r in csv.DictReader(f, delimiter="\t"):
        runs[(r["program"], r["mode"], int(r["rows"]))].append(r)

def median(key, field):
    return statistics.median(float(r[field]) for r in runs[key])

names = {
    "ours-import": "import (window)", "cli-import": "cli import", "raw-import": "raw_loader -r",
    "ours-extract": "extraction (window)", "raw-extract": "raw_extractor -F -R -r",
    "cli-extract": "cli extract --yes",
    "cli-check": "cli check", "cli-verify": "cli verify", "cli-skip": "cli import --skip-existing",
    "cli-extracted": "cli verify-extracted",
    "cli-import-ix": "cli import, index", "cli-check-ix": "cli check, index", "cli-verify-ix": "cli verify, index",
    "cli-skip-ix": "cli import --skip-existing, index",
}
reference = {"ours-import": "raw-import", "cli-import": "raw-import", "cli-import-ix": "raw-import",
             "ours-extract": "raw-extract", "cli-extract": "raw-extract"}
order = list(names)
smallest = min(n for (_, _, n) in runs)
print("| rows | mode | run | wall s | work s | CPU s | peak MB | speed vs reference | work vs %d rows "
      "| peak vs %d rows |" % (smallest, smallest))
print("|---|---|---|---|---|---|---|---|---|---|")
for n in sorted({n for (_, _, n) in runs}):
    for mode in ("emb", "srv"):
        for program in order:
            key = (program, mode, n)
            if key not in runs:
                continue
            work = median(key, "work_s")
            peak = median(key, "peak_kb") / 1024
            speed = ""
            if program in reference and (reference[program], mode, n) in runs:
                # A command's time is its whole process, so it is held against the reference's whole process.
                field = "wall_s" if program.startswith("cli-") else "work_s"
                speed = "%.2fx" % (median((reference[program], mode, n), field) / median(key, field))
            slower = growth = ""
            if n != smallest and (program, mode, smallest) in runs:
                slower = "%.2fx" % (work / median((program, mode, smallest), "work_s"))
                growth = "%+.1f MB" % (peak - median((program, mode, smallest), "peak_kb") / 1024)
            print("| %s | %s | %s | %.2f | %.2f | %.2f | %.1f | %s | %s | %s |" % (
                f"{n:,}", mode, names[program], median(key, "wall_s"), work, median(key, "cpu_s"), peak,
                speed, slower, growth))
PY
if ((failures > 0)); then
    echo "$failures run(s) failed; their figures are missing above" >&2
    exit 1
fi
