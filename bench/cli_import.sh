#!/usr/bin/env bash
# Times one `quorvane-cli import` and prints its figures in the line that
# compare.sh reads from every program it runs.
#
#   bench/cli_import.sh QUORVANE_CLI DATABASE FOLDER
set -euo pipefail
cli=$1 database=$2 folder=$3
start=$(date +%s.%N)
summary=$("$cli" import --json "$database" "$folder" | tail -1)
end=$(date +%s.%N)
python3 - "$summary" "$start" "$end" <<'PY'
import json, sys
summary = json.loads(sys.argv[1])["summary"]
seconds = float(sys.argv[3]) - float(sys.argv[2])
files, data = summary["import"], summary["bytes"]
print(f"quorvane-cli op=import files={files} bytes={data} seconds={seconds:.3f} "
      f"MB/s={data / 1e6 / seconds:.2f} files/s={files / seconds:.1f} failed={summary['fail']}")
sys.exit(0 if summary["fail"] == 0 else 3)
PY
