#!/usr/bin/env bash
# A Firebird server on 127.0.0.1 for tests and benchmarks, with a root folder
# of its own (configuration, security database) holding one user whose
# password is made for it. ./test and bench/compare.sh source it; the
# reliability tests run it:
#
#   test_server_start STATE_DIR [--port N] [--user NAME] [--own-lock]
#       starts it (port 3050 and user QUORVANE_TEST unless told) and exports
#       QUORVANE_TEST_SERVER, QUORVANE_TEST_USER, QUORVANE_TEST_PASSWORD and
#       TEST_SERVER_PID; --own-lock gives it lock files of its own, apart from
#       the embedded engine of the processes that run beside it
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

readonly FB_SERVER=/usr/sbin/firebird
readonly FB_HOST=127.0.0.1
readonly FB_PACKAGED=/usr/lib/x86_64-linux-gnu/firebird/3.0

fb_state_dir=
fb_port=3050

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

# The pid file holds "PID START_TIME".
fb_is_our_server() {
    local pid=$1 started=$2
    [[ $pid =~ ^[0-9]+$ && /proc/$pid/exe -ef $FB_SERVER ]] &&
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
# the address and the security database, which holds the one user.
fb_make_root() {
    local user=$1 own_lock=$2 root=$fb_state_dir/root entry
    rm -rf "$root"
    mkdir -m 700 "$root"
    for entry in UDF intl lib plugins plugins.conf firebird.msg fbtrace.conf; do
        ln -s "$FB_PACKAGED/$entry" "$root/$entry"
    done
    [[ $own_lock == 1 ]] && mkdir "$root/lock"
    printf 'RemoteServicePort = %s\nRemoteBindAddress = %s\nSecurityDatabase = %s\nUdfAccess = None\n' \
        "$fb_port" "$FB_HOST" "$root/security3.fdb" >"$root/firebird.conf"
    : >"$root/databases.conf"

    local password script=$root/security.sql status=0
    password=$(fb_random_password)
    (umask 077 && printf '%s\n' "$password" >"$fb_state_dir/password")
    (umask 077 && cat >"$script") <<EOF
create database $(fb_sql_string "$root/security3.fdb");
create or alter user $user password $(fb_sql_string "$password");
grant create database to user $user;
commit;
EOF
    local -a environment
    mapfile -t environment < <(fb_environment)
    env -u ISC_PASSWORD "${environment[@]}" ISC_USER=SYSDBA isql-fb -q -b -i "$script" \
        >>"$fb_state_dir/admin.log" 2>&1 || status=1
    rm -f "$script"
    if ((status != 0)); then
        echo "Could not make the test server's security database; see $fb_state_dir/admin.log" >&2
        return 1
    fi
    printf '%s\n' "$user" >"$fb_state_dir/user"
}

# Waits up to the seconds given for the server to end; false when it still runs.
fb_wait_for_end() {
    local pid=$1 started=$2 deadline=$((SECONDS + $3))
    while ((SECONDS < deadline)); do
        fb_is_our_server "$pid" "$started" || return 0
        sleep 0.1
    done
    ! fb_is_our_server "$pid" "$started"
}

fb_stop_server() {
    local pid_file=$1 signal=$2 pid started
    read -r pid started <"$pid_file" || true
    fb_is_our_server "$pid" "$started" || return 0
    kill "-$signal" "$pid" 2>/dev/null || return 0
    fb_wait_for_end "$pid" "$started" 15 && return 0
    kill -9 "$pid" 2>/dev/null || true
    fb_wait_for_end "$pid" "$started" 5 || true
}

test_server_start() {
    fb_state_dir=$1
    shift
    local user=QUORVANE_TEST own_lock=0
    fb_port=3050
    while (($# > 0)); do
        case $1 in
            --port) fb_port=$2 && shift ;;
            --user) user=$2 && shift ;;
            --own-lock) own_lock=1 ;;
            *) echo "test_server_start: unknown option $1" >&2 && return 2 ;;
        esac
        shift
    done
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
        echo "Stop it (for the packaged service: service firebird3.0 stop) or choose another port." >&2
        return 1
    fi

    # A root made for this port and user is used again: a restart keeps the password.
    if [[ ! -f $fb_state_dir/root/security3.fdb || "$(cat "$fb_state_dir/user" 2>/dev/null)" != "$user" ]] ||
        ! grep -qx "RemoteServicePort = $fb_port" "$fb_state_dir/root/firebird.conf"; then
        : >"$fb_state_dir/admin.log"
        fb_make_root "$user" "$own_lock" || return 1
    fi

    local -a environment
    mapfile -t environment < <(fb_environment)
    env "${environment[@]}" "$FB_SERVER" </dev/null >>"$fb_state_dir/server.log" 2>&1 &
    local pid=$!
    echo "$pid $(fb_start_time "$pid")" >"$pid_file"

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
    QUORVANE_TEST_PASSWORD=$(cat "$fb_state_dir/password")
    export QUORVANE_TEST_PASSWORD
    export TEST_SERVER_PID=$pid
    echo "Firebird test server on $FB_HOST:$fb_port (pid $pid, logs in $fb_state_dir)"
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
    rm -f "$fb_state_dir/password" "$fb_state_dir/user"
    unset QUORVANE_TEST_SERVER QUORVANE_TEST_USER QUORVANE_TEST_PASSWORD TEST_SERVER_PID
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
