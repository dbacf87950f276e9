# A Firebird server on 127.0.0.1:3050 for one test run, with a test user and a
# password made for that run. Sourced by ./test:
#
#   test_server_start STATE_DIR   starts it and exports QUORVANE_TEST_SERVER,
#                                 QUORVANE_TEST_USER and QUORVANE_TEST_PASSWORD
#   test_server_stop              drops the user and stops the server again
#
# STATE_DIR keeps the pid file and the logs. A server that an aborted run left
# behind (its pid file is still there) is stopped first. No password is ever
# printed or put on a command line.

readonly FB_SERVER=/usr/sbin/firebird
readonly FB_HOST=127.0.0.1
readonly FB_PORT=3050
readonly FB_SYSDBA_FILE=/etc/firebird/3.0/SYSDBA.password
readonly FB_SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
readonly FB_SERVER_LOG=/var/log/firebird/firebird3.0.log
readonly FB_TEST_USER=QUORVANE_TEST

fb_state_dir=
fb_log_offset=0

fb_port_open() {
    (exec 3<>"/dev/tcp/$FB_HOST/$FB_PORT") 2>/dev/null
}

# When the process started, in clock ticks after boot: with the pid, it names
# one process, so a pid reused since an aborted run is never taken for ours.
fb_start_time() {
    local stat
    local -a fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    printf %s "${fields[19]}"
}

# The pid file holds "PID START_TIME".
fb_is_our_server() {
    local pid=$1 started=$2
    [[ $pid =~ ^[0-9]+$ ]] &&
        [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$FB_SERVER" ]] &&
        [[ "$(fb_start_time "$pid")" == "$started" ]]
}

fb_sql_string() {
    printf "'%s'" "${1//\'/\'\'}"
}

fb_random_password() {
    od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}

# Runs the SQL given on stdin as SYSDBA through the server, its output to the log.
fb_as_sysdba() {
    local script=$fb_state_dir/admin.sql status=0
    (umask 077 && cat >"$script")
    if ! (
        # shellcheck disable=SC1090
        . "$FB_SYSDBA_FILE"
        ISC_USER=${ISC_USER:-SYSDBA} ISC_PASSWORD=$ISC_PASSWORD isql-fb -q -b -i "$script"
    ) >>"$fb_state_dir/admin.log" 2>&1; then
        status=1
    fi
    rm -f "$script"
    return $status
}

# The package sets SYSDBA's password only when it could start its own service
# while installing; where it could not, set one the same way, through the
# embedded engine on the security database, before any server runs.
fb_ensure_sysdba_password() {
    local password
    password=$( (. "$FB_SYSDBA_FILE" 2>/dev/null && printf %s "${ISC_PASSWORD:-}") || true)
    [[ -n $password ]] && return 0

    echo "Setting a SYSDBA password for the local Firebird server (kept in $FB_SYSDBA_FILE)"
    local script=$fb_state_dir/sysdba.sql status=0
    password=$(fb_random_password)
    (umask 077 && printf 'create or alter user SYSDBA password %s;\n' "$(fb_sql_string "$password")" >"$script")
    if ! env -u ISC_PASSWORD isql-fb -q -b -user SYSDBA -i "$script" "$FB_SECURITY_DB" \
        >>"$fb_state_dir/admin.log" 2>&1; then
        status=1
    fi
    rm -f "$script"
    if ((status != 0)); then
        echo "Could not set SYSDBA's password; see $fb_state_dir/admin.log" >&2
        return 1
    fi
    (umask 077 && printf 'ISC_USER=sysdba\nISC_PASSWORD="%s"\n' "$password" >"$FB_SYSDBA_FILE")
}

fb_stop_server() {
    local pid started
    read -r pid started <"$1" || true
    fb_is_our_server "$pid" "$started" || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do
        fb_is_our_server "$pid" "$started" || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

test_server_start() {
    fb_state_dir=$1
    mkdir -p "$fb_state_dir"
    local pid_file=$fb_state_dir/firebird.pid

    if [[ -f $pid_file ]]; then
        echo "Stopping the test server left by an earlier run, if it still runs"
        fb_stop_server "$pid_file"
        rm -f "$pid_file"
    fi

    if fb_port_open; then
        echo "Port $FB_PORT on $FB_HOST is taken by a server that ./test did not start." >&2
        if command -v ss >/dev/null; then ss -ltnp "sport = :$FB_PORT" >&2 || true; fi
        echo "Stop it (for the packaged service: service firebird3.0 stop) and run ./test again." >&2
        return 1
    fi

    : >"$fb_state_dir/admin.log"
    fb_ensure_sysdba_password || return 1

    fb_log_offset=$(stat -c %s "$FB_SERVER_LOG" 2>/dev/null || echo 0)
    "$FB_SERVER" </dev/null >"$fb_state_dir/server.log" 2>&1 &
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
        echo "The Firebird server does not listen on $FB_HOST:$FB_PORT after 30 s" >&2
        return 1
    fi

    local password admin
    password=$(fb_random_password)
    admin=$fb_state_dir/admin.fdb
    rm -f "$admin"
    fb_as_sysdba <<EOF || { echo "Could not create the test user; see $fb_state_dir/admin.log" >&2; return 1; }
create database $(fb_sql_string "$FB_HOST:$admin");
create or alter user $FB_TEST_USER password $(fb_sql_string "$password");
grant create database to user $FB_TEST_USER;
commit;
drop database;
EOF
    export QUORVANE_TEST_SERVER=$FB_HOST
    export QUORVANE_TEST_USER=$FB_TEST_USER
    export QUORVANE_TEST_PASSWORD=$password
    echo "Firebird test server on $FB_HOST:$FB_PORT (pid $pid, logs in $fb_state_dir)"
}

test_server_stop() {
    [[ -n $fb_state_dir ]] || return 0
    local pid_file=$fb_state_dir/firebird.pid
    [[ -f $pid_file ]] || return 0
    local pid started
    read -r pid started <"$pid_file" || true

    if fb_is_our_server "$pid" "$started" && fb_port_open; then
        local admin=$fb_state_dir/admin.fdb
        rm -f "$admin"
        fb_as_sysdba <<EOF || echo "Could not drop the test user; see $fb_state_dir/admin.log" >&2
create database $(fb_sql_string "$FB_HOST:$admin");
revoke create database from user $FB_TEST_USER;
drop user $FB_TEST_USER;
commit;
drop database;
EOF
    fi
    fb_stop_server "$pid_file"
    rm -f "$pid_file"
    if [[ -f $FB_SERVER_LOG ]]; then
        tail -c "+$((fb_log_offset + 1))" "$FB_SERVER_LOG" >"$fb_state_dir/firebird.log" 2>/dev/null || true
    fi
    unset QUORVANE_TEST_SERVER QUORVANE_TEST_USER QUORVANE_TEST_PASSWORD
}
