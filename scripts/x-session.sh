# shellcheck shell=bash
# Sourced: an X server of its own (Xvfb, on the first free display) with a
# window manager, so that a window gets a frame and can be closed as a user
# closes it.
#   x_session_start LOG_DIR   exports DISPLAY
#   x_session_stop            ends both; safe to call twice

x_session_xvfb=""
x_session_wm=""

x_session_start() {
    local logs=$1 displayfile
    mkdir -p "$logs"
    displayfile="$logs/display"
    : >"$displayfile"
    # -displayfd: the server picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >"$logs/xvfb.log" 2>&1 &
    x_session_xvfb=$!
    local tries=0
    until [[ -s "$displayfile" ]]; do
        if ! kill -0 "$x_session_xvfb" 2>/dev/null || ((++tries > 100)); then
            echo "Xvfb did not start; see $logs/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(<"$displayfile")
    export DISPLAY
    openbox >"$logs/openbox.log" 2>&1 &
    x_session_wm=$!
    # The manager is ready when it has claimed the screen's window-manager selection.
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if ! kill -0 "$x_session_wm" 2>/dev/null || ((++tries > 100)); then
            echo "openbox did not start; see $logs/openbox.log" >&2
            return 1
        fi
        sleep 0.1
    done
}

x_session_stop() {
    local pid
    for pid in "$x_session_wm" "$x_session_xvfb"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
            wait "$pid" 2>/dev/null || true
        fi
    done
    x_session_wm=""
    x_session_xvfb=""
}

# Prints the id of a visible window whose title is exactly TITLE, waiting up to SECONDS for it.
x_session_window() {
    local title=$1 seconds=$2 found
    found=$(timeout "$seconds" xdotool search --sync --onlyvisible --name "^${title}\$") || return 1
    head -n 1 <<<"$found"
}

# Closes a window as its user would: focus it, then the window manager's Alt+F4.
x_session_close() {
    xdotool windowactivate --sync "$1" key alt+F4
}
