#!/usr/bin/env bash
# Makes a demo practice database and a folder of sample scans named after its
# patients and examinations. What exists already is left as it is.
#
# usage: make-demo.sh [FOLDER]    (default: demo/ in the repository)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
demo=${1:-$root/demo}
database=$demo/practice.fdb
scans=$demo/scans

scan_names=(
    7501154321_2024-02-05_1.jpg 7501154321_2024-02-05_2.jpg
    7501154321_2024-03-11_1.jpg 7501154321_2024-03-11_2.jpg
    8203207654_2024-02-19_1.jpg 8203207654_2024-04-02_1.jpg 8203207654_2024-04-02_2.jpg
    6812018765_2024-01-22_1.jpg 6812018765_2024-01-22_2.jpg
    9107123456_2024-03-28_1.jpg
    5509309876_2024-04-15_1.jpg 5509309876_2024-04-15_2.jpg
)

mkdir -p "$demo"

# Built under another name and renamed, so that an interrupted run leaves no
# half-made demo behind that the next run would take as done.
if [[ ! -e $database ]]; then
    partial=$database.partial
    script=$demo/.make-demo.sql
    rm -f "$partial"
    {
        printf "create database '%s';\n" "${partial//\'/\'\'}"
        cat "$root/tests/fixtures/practice.sql" "$root/scripts/demo-data.sql"
    } >"$script"
    # Embedded engine: the owner is the program's default user, no password.
    env -u ISC_PASSWORD ISC_USER=ZELMORAN isql-fb -q -b -i "$script"
    rm -f "$script"
    mv "$partial" "$database"
fi

if [[ ! -e $scans ]]; then
    partial=$scans.partial
    rm -rf "$partial"
    mkdir "$partial"
    for name in "${scan_names[@]}"; do
        python3 "$root/scripts/sample-jpeg.py" "$partial/$name" "${name%.jpg}"
    done
    mv "$partial" "$scans"
fi
