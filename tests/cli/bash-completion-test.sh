#!/usr/bin/env bash
# Completes a few command lines of quorvane-cli with its bash completion, as
# bash does on a Tab, in a folder of known files.
#   tests/cli/bash-completion-test.sh COMPLETION_FILE
set -euo pipefail
# shellcheck source=share/bash-completion/quorvane-cli
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scans" "$work/stored"
touch "$work/practice.fdb" "$work/errors.txt"
cd "$work"

failed=0
# expect WANTED WORD...: completing the last word gives the WANTED words, in any order.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _quorvane_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' ')
    if [[ "$got" != "$wanted" ]]; then
        echo "FAILED: completing '$*' gave '$got', not '$wanted'" >&2
        failed=1
    fi
}

expect "check" quorvane-cli ch
expect "verify verify-extracted" quorvane-cli ver
expect "--help --version" quorvane-cli --
expect "--allow-no-patient --error-log --help --json --move-to --skip-existing --wait" quorvane-cli import --
expect "--wait" quorvane-cli extract --w
expect "--resume" quorvane-cli extract --r
expect "--strict" quorvane-cli check --st
expect "--allow-no-patient" quorvane-cli check --a
expect "" quorvane-cli verify --s
expect "--quiet" quorvane-cli verify-extracted --q
expect "--verbose" quorvane-cli extract --v
expect "scans stored" quorvane-cli import --move-to ""
expect "errors.txt" quorvane-cli import --error-log er
expect "practice.fdb" quorvane-cli import --json pr
expect "scans" quorvane-cli import --move-to stored practice.fdb sc
expect "stored" quorvane-cli extract --yes practice.fdb st
expect "" quorvane-cli extract practice.fdb scans ""
expect "watch" quorvane-cli wa
expect "--poll --poll-interval" quorvane-cli watch --pol
expect "always" quorvane-cli watch --poll al
expect "scans stored" quorvane-cli watch --failed-to ""
expect "" quorvane-cli watch --settle ""
expect "scans" quorvane-cli watch --move-to stored --settle 10 practice.fdb sc
expect "" quorvane-cli frobnicate ""
exit "$failed"
