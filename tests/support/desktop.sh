# shellcheck shell=bash
# Sourced by the shell scripts that put the program on a private X server (the Wayland start,
# the shutdown under valgrind, the package check): their work folder, the processes they start,
# a failure that shows the logs, polling, and the X server and window manager.
#
# After `desktop_begin NAME`, $work is a new folder that goes at exit, and every pid added to
# the array pids is ended at exit: each by its own pid, nothing else. Safe under set -eu.

desktop_begin() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    pids=()
    trap desktop_end EXIT
}

desktop_end() {
    local pid
    for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
    return 0
}

# wayland_program_lines LOG: what a program wrote to its standard error besides the protocol
# lines of libwayland's debug log (WAYLAND_DEBUG), each of which begins with a time stamp:
# milliseconds up to libwayland 1.25 ("[ 1234567.890]"), the time of day from 1.26
# ("[02:58:29.676828]").
wayland_program_lines() {
    grep -Ev '^\[ *([0-9]+\.[0-9]+|[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]+)\]' "$1"
}

# fail MESSAGE: ends the script with a failure and the last lines of each log in $work. A script
# with more to show first defines fail_details.
fail() {
    echo "FAIL: $*" >&2
    if declare -F fail_details >/dev/null; then
        fail_details >&2
    fi
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] || continue
        echo "---- $(basename "$log") (last 40 lines)" >&2
        tail -n 40 "$log" >&2
    done
    exit 1
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds. Fails after SECONDS, or at
# once if the process whose pid is in watched_pid has ended.
watched_pid=
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if [ -n "$watched_pid" ] && ! kill -0 "$watched_pid" 2>/dev/null; then
            fail "the program ended while waiting for $what"
        fi
        [ "$SECONDS" -lt "$deadline" ] || fail "no $what within $seconds s"
        sleep 0.1
    done
}

# stop PID: ends a process started here and waits for it.
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    forget "$1"
}

# forget PID: a process started here that has been waited for. Its pid is free for the system
# to give to another process, which the exit must not end.
forget() {
    local pid kept=()
    for pid in "${pids[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    pids=("${kept[@]}")
}

# start_xvfb: an X server on a display that it picks itself (so that no other can hold it), up
# and answering clients; sets display to its name, ":N".
# -noreset: without it Xvfb starts afresh whenever its last client leaves (the probes are
# clients) and turns away whoever connects meanwhile.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_until 30 "display number from Xvfb" _display_known
    display=:$(cat "$work/display")
    # On a busy machine a client started at once may still fail to open the display.
    wait_until 30 "X server accepting clients" _server_answers
}
_display_known() { grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; }
_server_answers() { DISPLAY=$display xprop -root -len 0 _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; }

# start_openbox: openbox on $display, waited for until it manages the screen; one that gives up
# at its start, as it may on a busy machine, is started again. Sets wm_pid.
start_openbox() {
    _run_openbox
    wait_until 30 "window manager" _openbox_up
}
_run_openbox() {
    DISPLAY=$display openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
    pids+=("$wm_pid")
}
_openbox_up() {
    DISPLAY=$display wmctrl -m >/dev/null 2>&1 && return 0
    kill -0 "$wm_pid" 2>/dev/null || _run_openbox
    return 1
}

# window_listed TITLE: the window manager lists a window of exactly that title.
window_listed() {
    DISPLAY=$display wmctrl -l 2>/dev/null |
        awk '{ $1 = $2 = $3 = ""; sub(/^ +/, ""); print }' | grep -qx "$1"
}
