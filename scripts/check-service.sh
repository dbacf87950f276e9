#!/usr/bin/env bash
# Boots a Debian 12 root under a real systemd (systemd-nspawn, no network of its
# own), installs the built package into it with apt and runs the watch service
# as an administrator would: enable, scans in, STATUS, reload, stop with the last
# summary, a watchdog kill and its restart, each mistake of the settings ending
# at once with its exit code and journal line, a server that comes up long after
# the watch, a local Firebird server stopped and started under it, and the
# package's upgrade, removal and purge. Runs as root.
#   scripts/check-service.sh [BUILD_DIR]
# The root is a copy of QUORVANE_SERVICE_BASE (or one made by debootstrap when
# that is absent), kept in QUORVANE_SERVICE_ROOT and reused by later runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
base=${QUORVANE_SERVICE_BASE:-/var/cache/quorvane/roots/bookworm-base}
machine=${QUORVANE_SERVICE_ROOT:-/var/cache/quorvane/roots/service-check}
# How long the late server stays away after the watch starts.
late=${QUORVANE_SERVICE_LATE:-20}
work=$(mktemp -d)
started=$SECONDS
nspawn=
leader=

((EUID == 0)) || { echo "check-service.sh runs as root" >&2; exit 1; }

cleanup() {
    local status=$?
    if [[ -n "$leader" ]] && kill -0 "$leader" 2>/dev/null; then
        nsenter -t "$leader" -a -- systemctl poweroff >/dev/null 2>&1 || true
        for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
    fi
    [[ -n "$nspawn" ]] && kill -9 "$nspawn" 2>/dev/null || true
    rm -rf "$work"
    echo "($((SECONDS - started)) s)"
    ((status == 0)) && echo "Service check passed" || echo "Service check FAILED" >&2
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "FAILED: $*" >&2
    [[ -n "$leader" ]] && inside journalctl -n 40 --no-pager -o short-monotonic >&2 || true
    exit 1
}
pass() { echo "ok: $*"; }

# A command in the booted root, with its namespaces and a clean environment.
inside() { nsenter -t "$leader" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# Holds until the command succeeds inside, for at most $1 seconds.
until_inside() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 5))); do
        inside "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}
property() { inside systemctl show -P "$2" "quorvane-watch@$1.service"; }
# This boot only: the root, and its journal, are kept from run to run.
journal() { inside journalctl -b -u "quorvane-watch@$1.service" -o cat --no-pager; }
# Whether the instance's journal holds the text, within a few seconds: journald takes the service's
# output from a stream of its own.
journal_says() {
    for _ in $(seq 25); do
        [[ $(journal "$1") == *"$2"* ]] && return 0
        sleep 0.2
    done
    return 1
}

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
deb=$build/quorvane_${version}_amd64.deb
echo "== building $(basename "$deb")"
rm -f "$build"/quorvane_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }

echo "== the root in $machine"
if [[ ! -d $machine ]]; then
    rm -rf "$machine.partial"
    if [[ -d $base ]]; then
        cp -a "$base" "$machine.partial"
    else
        debootstrap --variant=minbase --include=systemd,dbus bookworm "$machine.partial" >"$work/debootstrap.log" 2>&1 ||
            { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    fi
    mv "$machine.partial" "$machine"
fi
# Firebird's server finds itself through "localhost".
printf '127.0.0.1 localhost\n::1 localhost ip6-localhost\n' >"$machine/etc/hosts"
# What an earlier run left: its instances, confs and folders.
rm -rf "$machine"/etc/systemd/system/quorvane-watch@* "$machine"/etc/systemd/system/multi-user.target.wants/quorvane-watch@* \
    "$machine/etc/quorvane" "$machine/srv/quorvane" "$machine/var/lib/quorvane-check" "$machine/opt/done" \
    "$machine/var/lib/firebird/3.0/data/empty.fdb"
cp "$deb" "$machine/root/quorvane.deb"
echo "== apt-get install quorvane.deb firebird3.0-server (with the host's network, before the boot)"
systemd-nspawn -q -D "$machine" --register=no --keep-unit --pipe env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -q && apt-get install -y -q --no-install-recommends --reinstall /root/quorvane.deb firebird3.0-server firebird3.0-utils' \
    </dev/null >"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "apt-get install"; }
[[ -x $machine/usr/bin/quorvane-cli ]] || fail "the package is not installed in the root"

echo "== a practice database and scans, made on this machine"
"$root/scripts/make-demo.sh" "$work/demo" >/dev/null
mkdir -p "$machine/var/lib/quorvane-check"
cp "$work/demo/practice.fdb" "$machine/var/lib/quorvane-check/practice.fdb"
mkdir -p "$machine/var/lib/firebird/3.0/data"
cp "$work/demo/practice.fdb" "$machine/var/lib/firebird/3.0/data/check.fdb"
mkdir -p "$machine/root/scans"
cp "$work/demo/scans/"*.jpg "$machine/root/scans/"
mapfile -t scans < <(cd "$work/demo/scans" && ls ./*.jpg | sed 's|^\./||')

echo "== booting"
systemd-nspawn -q -D "$machine" --register=no --keep-unit --private-network --console=pipe -b \
    </dev/null >"$work/boot.log" 2>&1 &
nspawn=$!
# The container's PID 1: the child of systemd-nspawn that has become systemd.
for _ in $(seq 300); do
    leader=$(ps -o pid=,comm= --ppid "$nspawn" | awk '$2 == "systemd" { print $1; exit }' || true)
    [[ -n "$leader" ]] && break
    sleep 0.1
done
[[ -n "$leader" ]] || { cat "$work/boot.log" >&2; fail "the root did not boot"; }
until_inside 120 sh -c 'systemctl is-system-running | grep -Eqx "running|degraded"' ||
    { cat "$work/boot.log" >&2; fail "the boot did not end"; }
inside systemctl is-active --quiet firebird3.0.service || fail "firebird3.0.service did not start"
inside chown firebird:firebird /var/lib/firebird/3.0/data/check.fdb
inside chown -R quorvane:quorvane /var/lib/quorvane-check
sysdba=$(sed -n 's/^ISC_PASSWORD="\(.*\)"/\1/p' "$machine/etc/firebird/3.0/SYSDBA.password")
[[ -n "$sysdba" ]] || fail "no SYSDBA password in /etc/firebird/3.0/SYSDBA.password"
pass "booted $(inside systemctl --version | head -1), firebird3.0.service active"
! inside sh -c 'ls /etc/systemd/system/*.wants/quorvane-watch@* 2>/dev/null' || fail "the package enabled an instance"
after=$(inside systemctl show -P After quorvane-watch@any.service)
[[ " $after " == *" firebird3.0.service "* ]] || fail "the unit is not ordered after firebird3.0.service: $after"
requires=$(inside systemctl show -P Requires quorvane-watch@any.service)
[[ $requires != *firebird* ]] || fail "the unit requires a Firebird server: $requires"
pass "no instance enabled; instances ordered after firebird3.0.service, which none requires"

# An instance as the manual sets one up: its conf, its password file, its folders under
# /srv/quorvane/NAME, and for the check short times in a drop-in.
instance() {
    local name=$1 conf=$2 password=$3
    inside install -d -m 755 /etc/quorvane
    if [[ $conf != none ]]; then
        printf '%b' "$conf" >"$machine/etc/quorvane/watch-$name.conf"
        chmod 600 "$machine/etc/quorvane/watch-$name.conf"
    fi
    if [[ $password != none ]]; then
        printf '%b' "$password" >"$machine/etc/quorvane/watch-$name.password"
        chmod 600 "$machine/etc/quorvane/watch-$name.password"
    fi
    inside install -d -o quorvane -g quorvane "/srv/quorvane/$name" "/srv/quorvane/$name/scans" \
        "/srv/quorvane/$name/done" "/srv/quorvane/$name/failed"
    mkdir -p "$machine/etc/systemd/system/quorvane-watch@$name.service.d"
    printf '[Service]\nWatchdogSec=4s\nTimeoutAbortSec=2s\nRestartSec=1s\n%b' "${4:-}" \
        >"$machine/etc/systemd/system/quorvane-watch@$name.service.d/check.conf"
    inside systemctl daemon-reload
}
folders() {
    echo "FOLDER=/srv/quorvane/$1/scans\nDONE=/srv/quorvane/$1/done\nWATCH_OPTIONS=--settle 0.5 --failed-to /srv/quorvane/$1/failed\n"
}
drop() {
    local name=$1
    shift
    for scan in "$@"; do
        inside cp "/root/scans/$scan" "/srv/quorvane/$name/scans/.$scan"
        inside chown quorvane:quorvane "/srv/quorvane/$name/scans/.$scan"
        inside mv "/srv/quorvane/$name/scans/.$scan" "/srv/quorvane/$name/scans/$scan"
    done
}
# Under this nspawn systemd cannot kill what is left in a unit's control group ("Failed to kill
# control group ... Input/output error"), which on a real system it does: a server still finishing
# its attachments when its unit stops would hold the port for the next start. Killed here instead.
stop_firebird() {
    inside systemctl stop firebird3.0.service
    local left='for p in /proc/[0-9]*; do case "$(cat "$p/comm" 2>/dev/null)" in firebird | fbguard) echo "${p#/proc/}" ;; esac; done'
    for _ in $(seq 25); do
        [[ -z $(inside sh -c "$left") ]] && return 0
        sleep 0.2
    done
    # The guardian first: it would start the server again.
    inside sh -c "$left | while read -r pid; do kill -9 \$pid; done"
    sleep 0.5
    inside sh -c "$left | while read -r pid; do kill -9 \$pid; done"
}
# fbguard gives up when the server it starts is slow to come up (a loaded machine): tried again.
start_firebird() {
    for _ in 1 2 3; do
        inside systemctl start firebird3.0.service 2>/dev/null && return 0
        inside systemctl reset-failed firebird3.0.service
        sleep 1
    done
    inside journalctl -u firebird3.0.service -n 10 --no-pager >&2
    return 1
}
stored() { until_inside "${3:-60}" test -e "/srv/quorvane/$1/done/$2"; }

echo "== the embedded engine: enable, scans in, STATUS, reload, stop"
instance inbox "DATABASE=/var/lib/quorvane-check/practice.fdb\n$(folders inbox)" "" \
    'ReadWritePaths=/var/lib/quorvane-check\n'
drop inbox "${scans[0]}" "${scans[1]}"
inside systemctl enable --now quorvane-watch@inbox.service >/dev/null 2>&1 || fail "enable --now quorvane-watch@inbox"
[[ $(property inbox ActiveState) == active ]] || fail "quorvane-watch@inbox is $(property inbox ActiveState)"
stored inbox "${scans[0]}" && stored inbox "${scans[1]}" || fail "the scans present at start were not stored"
pass "enabled and started: the scans present at start are stored before READY=1"
drop inbox "${scans[2]}" "${scans[3]}" "${scans[4]}"
stored inbox "${scans[4]}" || fail "the dropped scans were not stored"
until_inside 10 sh -c "systemctl show -P StatusText quorvane-watch@inbox | grep -q '^stored 5, failed 0'" ||
    fail "STATUS is '$(property inbox StatusText)'"
pass "scans dropped in are stored; STATUS: $(property inbox StatusText)"
pid=$(property inbox MainPID)
inside systemctl reload quorvane-watch@inbox.service || fail "reload"
[[ $(property inbox MainPID) == "$pid" && $(property inbox ActiveState) == active ]] || fail "reload restarted the watch"
pass "reload keeps the watch (PID $pid)"
inside systemctl stop quorvane-watch@inbox.service
journal_says inbox 'watch stopped: stored 5, failed 0, waiting 0' || fail "no last summary in the journal"
[[ $(property inbox Result) == success ]] || fail "the stop ended with $(property inbox Result)"
pass "stop: the journal's last summary: $(journal inbox | grep 'watch stopped' | tail -1)"

echo "== the watchdog"
inside systemctl start quorvane-watch@inbox.service
pid=$(property inbox MainPID)
inside sh -c "kill -STOP $pid"
until_inside 30 sh -c "[ \"\$(systemctl show -P NRestarts quorvane-watch@inbox)\" = 1 ] && systemctl is-active --quiet quorvane-watch@inbox" ||
    fail "the watchdog did not restart the stopped watch"
journal_says inbox 'Watchdog timeout' || fail "the journal tells no watchdog timeout"
drop inbox "${scans[5]}"
stored inbox "${scans[5]}" || fail "the restarted watch stores nothing"
pass "a watch that stops answering is killed by the watchdog and restarted (PID $pid, then $(property inbox MainPID))"

echo "== a local server, stopped and started under the watch"
instance server "DATABASE=localhost:/var/lib/firebird/3.0/data/check.fdb\nISC_USER=SYSDBA\n$(folders server)" "$sysdba\n"
inside systemctl start quorvane-watch@server.service || fail "start quorvane-watch@server (a password that ends in a newline)"
drop server "${scans[0]}"
stored server "${scans[0]}" || fail "nothing stored over the server"
pass "a password file ending in a newline works"
stop_firebird
drop server "${scans[1]}"
for _ in $(seq 6); do journal_says server 'batches fail' && break; done || fail "no line when the server went"
start_firebird || fail "firebird3.0.service does not start again"
stored server "${scans[1]}" 90 || fail "the scan waiting for the server was not stored"
journal_says server 'batches succeed again' || fail "no line when the server came back"
[[ $(property server NRestarts) == 0 && $(property server ActiveState) == active ]] || fail "the watch restarted"
pass "server stopped and started: the watch waited, without a restart, and stored the scan"

echo "== a server that comes up ${late} s after the watch"
inside systemctl stop quorvane-watch@server.service
stop_firebird
inside rm -f "/srv/quorvane/server/done/${scans[0]}" "/srv/quorvane/server/done/${scans[1]}"
drop server "${scans[2]}"
inside systemctl start --no-block quorvane-watch@server.service
until_inside 30 sh -c "systemctl show -P StatusText quorvane-watch@server | grep -q '^waiting for the database server'" ||
    fail "STATUS while the server is away: '$(property server StatusText)'"
[[ $(property server ActiveState) == activating ]] || fail "the waiting watch is $(property server ActiveState)"
pass "while the server is away: activating, STATUS: $(property server StatusText | cut -c1-70)..."
sleep "$late"
start_firebird || fail "firebird3.0.service does not start again"
until_inside 60 sh -c "systemctl is-active --quiet quorvane-watch@server" || fail "the watch did not start once the server came"
stored server "${scans[2]}" || fail "the scan present at start was not stored"
[[ $(property server NRestarts) == 0 ]] || fail "the waiting watch was restarted"
[[ $(journal server | grep -c 'waiting for the database server') == 1 ]] || fail "the wait is not told once"
journal_says server 'the database server answers' || fail "the end of the wait is not told"
pass "the watch waited ${late} s for the server with one line, then READY=1 and the scan stored"

echo "== mistakes that a restart does not mend"
# name, conf, password file ("none": no file), drop-in, exit code, what the journal says
mistake() {
    local name=$1 conf=$2 password=$3 dropin=$4 code=$5 says=$6
    instance "$name" "$conf" "$password" "$dropin"
    inside systemctl start "quorvane-watch@$name.service" >/dev/null 2>&1 && fail "$name: the start succeeded"
    sleep 2.5
    [[ $(property "$name" ExecMainStatus) == "$code" ]] || fail "$name: exit code $(property "$name" ExecMainStatus), not $code"
    [[ $(property "$name" NRestarts) == 0 ]] || fail "$name: restarted $(property "$name" NRestarts) times"
    [[ $(property "$name" ActiveState) == failed ]] || fail "$name: $(property "$name" ActiveState)"
    journal_says "$name" "$says" || fail "$name: the journal does not say '$says':
$(journal "$name" | tail -5)"
    pass "$name: exit $code, no restart: $(journal "$name" | grep -F "$says" | head -1)"
}
server_db="DATABASE=localhost:/var/lib/firebird/3.0/data/check.fdb\nISC_USER=SYSDBA\n"
embedded_db="DATABASE=/var/lib/quorvane-check/practice.fdb\n"
mistake nofolder "${server_db}DONE=/srv/quorvane/nofolder/done\n" "$sysdba" "" 78 "FOLDER is empty"
mistake fileasfolder "${server_db}FOLDER=/etc/hostname\nDONE=/srv/quorvane/fileasfolder/done\n" "$sysdba" "" 78 \
    "FOLDER /etc/hostname: not a folder"
inside install -d -o quorvane -g quorvane /opt/done
mistake readonlydone "${server_db}FOLDER=/srv/quorvane/readonlydone/scans\nDONE=/opt/done\n" "$sysdba" "" 77 \
    "add ReadWritePaths=/opt/done"
mistake emptypassword "${server_db}$(folders emptypassword)" "" "" 78 "password credential is empty"
mistake nopassword "${server_db}$(folders nopassword)" none "" 78 "password credential is empty"
mistake wrongpassword "${server_db}$(folders wrongpassword)" "not-$sysdba" "" 77 "ISC_PASSWORD"
mistake notwritable "${embedded_db}$(folders notwritable)" "" "" 77 "ReadWritePaths=/var/lib/quorvane-check/practice.fdb"
inside sh -c "echo \"create database 'localhost:/var/lib/firebird/3.0/data/empty.fdb' user SYSDBA password '$sysdba';\" | isql-fb -q" ||
    fail "isql-fb could not make an empty database"
mistake notable "DATABASE=localhost:/var/lib/firebird/3.0/data/empty.fdb\nISC_USER=SYSDBA\n$(folders notable)" "$sysdba" "" \
    78 "table ATTACHMENTS"
mistake noconf none "$sysdba" "" 78 "DATABASE is empty"
# An instance name with a blank is escaped by systemctl: its files are named with the escape.
inside systemctl start "quorvane-watch@two words.service" >/dev/null 2>&1 && fail "the instance with a blank started"
sleep 2.5
escaped='two\x20words'
[[ $(property "$escaped" ExecMainStatus) == 78 && $(property "$escaped" NRestarts) == 0 ]] ||
    fail "the instance with a blank: exit $(property "$escaped" ExecMainStatus)"
journal_says "$escaped" "DATABASE is empty" || fail "the instance with a blank: the journal does not name the conf"
pass "an instance name with a blank ('two words' is quorvane-watch@$escaped): exit 78, no restart, its conf is watch-$escaped.conf"

echo "== the package: upgrade, removal, purge"
inside systemctl start quorvane-watch@inbox.service quorvane-watch@server.service
before="$(property inbox MainPID) $(property server MainPID)"
inside env DEBIAN_FRONTEND=noninteractive dpkg -i /root/quorvane.deb >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; fail "dpkg -i"; }
after="$(property inbox MainPID) $(property server MainPID)"
[[ $(property inbox ActiveState) == active && $(property server ActiveState) == active ]] || fail "the upgrade left an instance stopped"
[[ ${before% *} != "${after% *}" && ${before#* } != "${after#* }" ]] || fail "the upgrade did not restart the instances ($before, then $after)"
[[ $(property nofolder ActiveState) == failed ]] || fail "the upgrade started an instance that had failed"
pass "upgrade: the running instances restarted (PIDs $before, then $after)"
inside env DEBIAN_FRONTEND=noninteractive dpkg -r quorvane >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r"; }
[[ $(inside systemctl list-units --plain --no-legend --state=active 'quorvane-watch@*' | wc -l) == 0 ]] || fail "the removal left instances running"
inside getent passwd quorvane >/dev/null || fail "the removal removed the user"
pass "removal: every instance stopped"
inside env DEBIAN_FRONTEND=noninteractive dpkg -P quorvane >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg -P"; }
! inside getent passwd quorvane >/dev/null || fail "the purge left the user quorvane"
! inside sh -c 'ls /etc/systemd/system/*.wants/quorvane-watch@* 2>/dev/null' || fail "the purge left enabled instances"
inside test -e /etc/quorvane/watch-inbox.conf || fail "the purge removed the administrator's conf"
pass "purge: the user and the instances' enablement gone, the administrator's files kept"
