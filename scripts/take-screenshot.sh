#!/usr/bin/env bash
# Takes the AppStream screenshot, share/screenshots/main-window.png, of the
# window built in BUILD_DIR (default build/), with its frame, under an X server
# and window manager of its own. Publish the file under the homepage's
# screenshots/ folder, where the metainfo points.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)

# shellcheck source=scripts/x-session.sh
. "$root/scripts/x-session.sh"
cleanup() {
    x_session_stop
    rm -rf "$work"
}
trap cleanup EXIT

x_session_start "$work/x"
mkdir "$work/home"
HOME="$work/home" "$build/app/quorvane" &
program=$!
window=$(x_session_window Quorvane 30)
# What a user types before an import: the database and the folder of scans.
xdotool windowactivate --sync "$window" type --delay 20 "/srv/practice/practice.fdb"
xdotool key Tab type --delay 20 "/srv/scans/2026-12"
sleep 0.5
import -frame -window "$window" "$root/share/screenshots/main-window.png"
x_session_close "$window"
wait "$program"
echo "$root/share/screenshots/main-window.png"
