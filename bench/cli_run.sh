#!/usr/bin/env bash
# Times one `quorvane-cli import` or `extract` and prints its figures in the
# line that compare.sh reads from every program it runs.
#
#   bench/cli_run.sh QUORVANE_CLI import|extract DATABASE FOLDER
#
# process_cpu_s and process_hwm_kb are the command line's own (time(1) around
# it alone), so that this script and its Python do not count against it.
set -euo pipefail
cli=$1 op=$2 database=$3 folder=$4
case $op in
    import) arguments=(import --json) ;;
    extract) arguments=(extract --yes --json) ;;
    *) echo "usage: $0 QUORVANE_CLI import|extract DATABASE FOLDER" >&2; exit 2 ;;
esac
usage=$(mktemp)
trap 'rm -f "$usage"' EXIT
start=$(date +%s.%N)
status=0
summary=$(/usr/bin/time -f '%M %U %S' -o "$usage" "$cli" "${arguments[@]}" "$database" "$folder" | tail -1) ||
    status=$?
end=$(date +%s.%N)
((status == 0)) || { echo "quorvane-cli $op exited with $status: $summary" >&2; exit "$status"; }
python3 - "$op" "$summary" "$start" "$end" "$(tail -1 "$usage")" <<'PY'
import json, sys
op, line, start, end, usage = sys.argv[1:]
summary = json.loads(line)["summary"]
seconds = float(end) - float(start)
files, data = summary[op], summary["bytes"]
hwm, user, system = usage.split()
print(f"quorvane-cli op={op} files={files} bytes={data} seconds={seconds:.3f} "
      f"MB/s={data / 1e6 / seconds:.2f} files/s={files / seconds:.1f} failed={summary['fail']} "
      f"skipped={summary['skip']} process_cpu_s={float(user) + float(system):.2f} process_hwm_kb={hwm}")
sys.exit(0 if summary["fail"] == 0 and summary["skip"] == 0 else 3)
PY
