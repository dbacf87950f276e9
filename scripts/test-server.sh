#!/usr/bin/env bash
# A Firebird server on 127.0.0.1 for tests and benchmarks, with a root folder
# of its own (configuration, security database) holding one user whose
# password is made for it. ./test and bench/compare.sh source it; the
# reliability tests run it:
#
#   test_server_start STATE_DIR [--port N] [--user NAME] [--own-lock] [--engine 3|4]
#       starts it (port 3050 and user QUORVANE_TEST unless told) and exports
#       QUORVANE_TEST_SERVER, QUORVANE_TEST_USER, QUORVANE_TEST_PASSWORD,
#       QUORVANE_TEST_ENGINE and TEST_SERVER_PID; --own-lock gives it lock
#       files of its own, apart from the embedded engine of the processes that
#       run beside it. --engine (or QUORVANE_TEST_ENGINE) chooses Firebird 3.0
#       or 4.0; unless told, the newest one installed, which is the release's
#       own (3 on Debian 12, 4 on Debian 13). Servers that the tests start
#       through this script inherit the choice. For an engine older than the
#       client library's (3 on Debian 13) it also exports FIREBIRD, naming
#       that engine's packaged root, and FIREBIRD_VERSION, so that the
#       databases the tests make and open embedded are of the server's version.
#   test_server_halt [--signal SIGNAL]
#       stops it (SIGTERM unless told, SIGKILL after 15 s); the root and the
#       user stay, so that test_server_start starts the same server again
#   test_server_stop
#       stops it and removes its root, the user and the password with it
#
#   scripts/test-server.sh start|halt|stop STATE_DIR [OPTIONS]
#       the same from another program, which reads the password from
#       STATE_DIR/password
#
# STATE_DIR keeps the root, the pid file, the password and the logs. A server
# that an aborted run left behind (its pid file is still there) is stopped
# first. No password is ever printed or put on a command line.

readonly FB_HOST=127.0.0.1

fb_state_dir=
fb_port=3050
fb_engine=
fb_packaged=
fb_server=
fb_client_exported=

# Debian 13 puts each version's programs in /usr/lib/firebird/VERSION/bin and
# makes /usr/sbin/firebird and /usr/bin/isql-fb wrappers that set FIREBIRD to
# the packaged root; Debian 12 installs the 3.0 programs themselves there. The
# server must be the program itself: it reads our root, and its pid is ours.
fb_program() {
    local name=$1 version=$2 candidate
    for candidate in "/usr/lib/firebird/$version/bin/$name" "/usr/lib/firebird/4.0/bin/$name" \
        "/usr/sbin/$name" "/usr/bin/$name"; do
        [[ -x $candidate && ! -L $candidate && "$(head -c 4 "$candidate")" == $'\x7fELF' ]] || continue
        printf '%s\n' "$candidate"
        return 0
    done
    return 1
}

# The packaged root of an engine version: its plugins, messages and character sets.
fb_packaged_root() {
    local root
    for root in /usr/lib/*/firebird/"$1"; do
        [[ -d $root/plugins ]] && printf '%s\n' "$root" && return 0
    done
    return 1
}

# The client library's own root is the newest installed: a test process that
# is to make files of an older engine names that engine's root in FIREBIRD,
# and Debian 13's isql-fb and gfix, wrappers, run that version's programs by
# FIREBIRD_VERSION. Debian 13 keeps the messages with 4.0 only.
fb_client_environment() {
    local newest
    newest=$(fb_packaged_root 4.0 || fb_packaged_root 3.0)
    [[ $fb_packaged -ef $newest ]] && return 0
    fb_client_exported=1
    export FIREBIRD=$fb_packaged FIREBIRD_VERSION=$fb_engine.0
    [[ -e $fb_packaged/firebird.msg ]] || export FIREBIRD_MSG=$newest
}

# Chooses the engine: 3 or 4 as asked, else the newest installed.
fb_choose_engine() {
    local asked=$1 version
    if [[ -z $asked ]]; then
        for version in 4 3; do
            fb_packaged_root "$version.0" >/dev/null && asked=$version && break
        done
    fi
    case $asked in
        3 | 4) ;;
        *) echo "test_server_start: engine ${asked:-?}: Firebird 3 or 4 must be installed and chosen" >&2 && return 2 ;;
    esac
    fb_engine=$asked
    if ! fb_packaged=$(fb_packaged_root "$asked.0") || ! fb_server=$(fb_program firebird "$asked.0"); then
        echo "test_server_start: the Firebird $asked.0 server is not installed" >&2
        return 1
    fi
}

fb_port_open() {
    (exec 3<>"/dev/tcp/$FB_HOST/$fb_port") 2>/dev/null
}

# When the process started, in clock ticks after boot: with the pid, it names
# one process, so a pid reused since an aborted run is never taken for ours.
fb_start_time() {
    local stat
    local -a fields
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    printf %s "${fields[19]}"
}

# The pid file holds "PID START_TIME PROGRAM".
fb_is_our_server() {
    local pid=$1 started=$2 program=$3
    [[ $pid =~ ^[0-9]+$ && -n $program && /proc/$pid/exe -ef $program ]] &&
        [[ "$(fb_start_time "$pid")" == "$started" ]]
}

fb_sql_string() {
    printf "'%s'" "${1//\'/\'\'}"
}

fb_random_password() {
    od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}

# The environment of the server and of the embedded engine that makes its
# security database: the root, and the lock folder when it has its own.
fb_environment() {
    local root=$fb_state_dir/root
    printf '%s\n' "FIREBIRD=$root"
    [[ -d $root/lock ]] && printf '%s\n' "FIREBIRD_LOCK=$root/lock"
    return 0
}

# A root whose configuration differs from the installed server's in the port,
# the address, the one engine it offers and the security database, which holds
# the one user. The plugins are a copy: the 4.0 client refuses a plugins folder
# that is a link.
fb_make_root() {
    local user=$1 own_lock=$2 root=$fb_state_dir/root entry
    rm -rf "$root"
    mkdir -m 700 "$root"
    for entry in UDF intl lib plugins.conf firebird.msg fbtrace.conf; do
        [[ -e $fb_packaged/$entry ]] && ln -s "$fb_packaged/$entry" "$root/$entry"
    done
    # Debian 13 ships the messages with 4.0 only; 3.0 reads them as well.
    [[ -e $root/firebird.msg || ! -e $fb_packaged/../4.0/firebird.msg ]] ||
        ln -s "$fb_packaged/../4.0/firebird.msg" "$root/firebird.msg"
    cp -r "$fb_packaged/plugins" "$root/plugins"
    [[ $own_lock == 1 ]] && mkdir "$root/lock"
    local engine=Engine12
    [[ $fb_engine == 4 ]] && engine=Engine13
    printf '%s\n' "RemoteServicePort = $fb_port" "RemoteBindAddress = $FB_HOST" \
        "SecurityDatabase = $root/security.fdb" "Providers = Remote, $engine, Loopback" \
        "UdfAccess = None" >"$root/firebird.conf"
    : >"$root/databases.conf"

    local password script=$root/security.sql status=0
    password=$(fb_random_password)
    (umask 077 && printf '%s\n' "$password" >"$fb_state_dir/password")
    (umask 077 && cat >"$script") <<EOF
create database $(fb_sql_string "$root/security.fdb");
create or alter user $user password $(fb_sql_string "$password");
grant create database to user $user;
commit;
EOF
    local -a environment
    mapfile -t environment < <(fb_environment)
    local isql
    isql=$(fb_program isql-fb "$fb_engine.0") || {
        echo "isql-fb is not installed (Debian: firebird3.0-utils or firebird4.0-utils)" >&2
        return 1
    }
    env -u ISC_PASSWORD "${environment[@]}" ISC_USER=SYSDBA "$isql" -q -b -i "$script" \
        >>"$fb_state_dir/admin.log" 2>&1 || status=1
    rm -f "$script"
    if ((status != 0)); then
        echo "Could not make the test server's security database; see $fb_state_dir/admin.log" >&2
        return 1
    fi
    printf '%s\n' "$user" >"$fb_state_dir/user"
    printf '%s\n' "$fb_engine" >"$fb_state_dir/engine"
}

# Waits up to the seconds given for the server to end; false when it still runs.
fb_wait_for_end() {
    local pid=$1 started=$2 program=$3 deadline=$((SECONDS + $4))
    while ((SECONDS < deadline)); do
        fb_is_our_server "$pid" "$started" "$program" || return 0
        sleep 0.1
    done
    ! fb_is_our_server "$pid" "$started" "$program"
}

fb_stop_server() {
    local pid_file=$1 signal=$2 pid started program
    read -r pid started program <"$pid_file" || true
    fb_is_our_server "$pid" "$started" "$program" || return 0
    kill "-$signal" "$pid" 2>/dev/null || return 0
    fb_wait_for_end "$pid" "$started" "$program" 15 && return 0
    kill -9 "$pid" 2>/dev/null || true
    fb_wait_for_end "$pid" "$started" "$program" 5 || true
}

test_server_start() {
    fb_state_dir=$1
    shift
    local user=QUORVANE_TEST own_lock=0 engine=${QUORVANE_TEST_ENGINE:-}
    fb_port=3050
    while (($# > 0)); do
        case $1 in
            --port) fb_port=$2 && shift ;;
            --engine) engine=$2 && shift ;;
            --user) user=$2 && shift ;;
            --own-lock) own_lock=1 ;;
            *) echo "test_server_start: unknown option $1" >&2 && return 2 ;;
        esac
        shift
    done
    fb_choose_engine "$engine" || return
    mkdir -p "$fb_state_dir"
    local pid_file=$fb_state_dir/firebird.pid

    if [[ -f $pid_file ]]; then
        echo "Stopping the test server left by an earlier run, if it still runs"
        fb_stop_server "$pid_file" TERM
        rm -f "$pid_file"
    fi

    if fb_port_open; then
        echo "Port $fb_port on $FB_HOST is taken by a server that this script did not start." >&2
        if command -v ss >/dev/null; then ss -ltnp "sport = :$fb_port" >&2 || true; fi
        echo "Stop it (for the packaged service: service firebird$fb_engine.0 stop) or choose another port." >&2
        return 1
    fi

    # A root made for this port, user and engine is used again: a restart keeps the password.
    if [[ ! -f $fb_state_dir/root/security.fdb || "$(cat "$fb_state_dir/user" 2>/dev/null)" != "$user" ]] ||
        [[ "$(cat "$fb_state_dir/engine" 2>/dev/null)" != "$fb_engine" ]] ||
        ! grep -qx "RemoteServicePort = $fb_port" "$fb_state_dir/root/firebird.conf"; then
        : >"$fb_state_dir/admin.log"
        fb_make_root "$user" "$own_lock" || return 1
    fi

    local -a environment
    mapfile -t environment < <(fb_environment)
    env "${environment[@]}" "$fb_server" </dev/null >>"$fb_state_dir/server.log" 2>&1 &
    local pid=$!
    echo "$pid $(fb_start_time "$pid") $fb_server" >"$pid_file"

    for _ in $(seq 300); do
        fb_port_open && break
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "The Firebird server ended at once; see $fb_state_dir/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
    if ! fb_port_open; then
        echo "The Firebird server does not listen on $FB_HOST:$fb_port after 30 s" >&2
        return 1
    fi

    if ((fb_port == 3050)); then
        export QUORVANE_TEST_SERVER=$FB_HOST
    else
        export QUORVANE_TEST_SERVER=$FB_HOST/$fb_port
    fi
    export QUORVANE_TEST_USER=$user
    export QUORVANE_TEST_ENGINE=$fb_engine
    QUORVANE_TEST_PASSWORD=$(cat "$fb_state_dir/password")
    export QUORVANE_TEST_PASSWORD
    export TEST_SERVER_PID=$pid
    fb_client_environment
    echo "Firebird $fb_engine test server on $FB_HOST:$fb_port (pid $pid, $fb_server, logs in $fb_state_dir)"
}

test_server_halt() {
    local signal=TERM
    if [[ ${1:-} == --signal ]]; then signal=${2#SIG}; fi
    [[ -n $fb_state_dir && -f $fb_state_dir/firebird.pid ]] || return 0
    fb_stop_server "$fb_state_dir/firebird.pid" "$signal"
    rm -f "$fb_state_dir/firebird.pid"
}

test_server_stop() {
    [[ -n $fb_state_dir ]] || return 0
    test_server_halt
    local root=$fb_state_dir/root
    [[ -f $root/firebird.log ]] && cat "$root/firebird.log" >>"$fb_state_dir/firebird.log"
    rm -rf "$root"
    rm -f "$fb_state_dir/password" "$fb_state_dir/user" "$fb_state_dir/engine"
    unset QUORVANE_TEST_SERVER QUORVANE_TEST_USER QUORVANE_TEST_PASSWORD QUORVANE_TEST_ENGINE TEST_SERVER_PID
    [[ -z $fb_client_exported ]] || unset FIREBIRD FIREBIRD_VERSION FIREBIRD_MSG
    fb_client_exported=
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    if (($# < 2)); then
        echo "usage: $0 start|halt|stop STATE_DIR [OPTIONS]" >&2
        exit 2
    fi
    command=$1
    shift
    case $command in
        start) test_server_start "$@" ;;
        halt) fb_state_dir=$1 && shift && test_server_halt "$@" ;;
        stop) fb_state_dir=$1 && test_server_stop ;;
        *) echo "unknown command $command" >&2 && exit 2 ;;
    esac
fi
