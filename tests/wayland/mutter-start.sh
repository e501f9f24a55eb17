#!/bin/bash
# The program started again and again on a headless mutter of its own with no X server, as on
# a GNOME session without XWayland, with a keyboard (mutter's remote-desktop interface, through
# remote_keys). After each start the monitor must be the active window, the only one activated,
# and the operator's first key must reach it; Alt+F4 then closes it and the program ends with
# exit code 0, having written nothing to its standard error. mutter activates each new window as
# it appears, so a start in which a log appeared last left that log active.
#
# usage: mutter-start.sh PATH-TO-RV93 PATH-TO-REMOTE_KEYS [STARTS]
# Exit codes: 0 passed, 1 failed, 77 a tool is missing (a failure too: CI installs them all).
# Needs the Debian packages mutter qt6-wayland dbus-daemon dbus-bin python3.
set -u

program=${1:?usage: mutter-start.sh PATH-TO-RV93 PATH-TO-REMOTE_KEYS [STARTS]}
remote_keys=${2:?usage: mutter-start.sh PATH-TO-RV93 PATH-TO-REMOTE_KEYS [STARTS]}
starts=${3:-8}
here=$(cd "$(dirname "$0")" && pwd)
timeout=${RV93_WAYLAND_TIMEOUT:-60}
titles=RV93f1,RV93fWarnings,RV93fAlarms
END=ff57
ALT_F4="ffe9 ffc1"

# shellcheck source=../support/desktop.sh
source "$here/../support/desktop.sh"

# Inside the compositor's session: mutter runs this script as its command, with WAYLAND_DISPLAY
# and the session bus set.
if [ "${RV93_MUTTER_INSIDE:-}" = 1 ]; then
    exec 2>&1
    work=$RV93_MUTTER_WORK
    pids=()
    trap desktop_end_inside EXIT
    desktop_end_inside() {
        local pid
        for pid in "${pids[@]}"; do
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
    }
    coproc KEYS { "$remote_keys" 2>"$work/remote-keys.log"; }
    pids+=("$KEYS_PID")
    keys_in=${KEYS[1]}
    keys_out=${KEYS[0]}
    read -r -t "$timeout" answer <&"$keys_out" && [ "$answer" = ready ] ||
        fail "no keyboard from mutter's remote-desktop interface"
    type_keys() {
        echo "$1" >&"$keys_in"
        read -r -t "$timeout" answer <&"$keys_out" && [ "$answer" = sent ] ||
            fail "the keys $1 were not sent"
    }
    for start in $(seq "$starts"); do
        log=$work/start-$start.log
        WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland "$program" >"$work/program.out" 2>"$log" &
        program_pid=$!
        pids+=("$program_pid")
        python3 "$here/shown_toplevels.py" "$log" --want "$titles" --wait "$timeout" \
            --pid "$program_pid" >/dev/null || fail "start $start: the three windows are not shown"
        # The operator's first key goes where the keyboard focus is.
        type_keys "$END"
        focused=$(python3 "$here/shown_toplevels.py" "$log" --keys 1 --wait "$timeout" \
            --pid "$program_pid") || fail "start $start: the program got no key"
        activated=$(python3 "$here/shown_toplevels.py" "$log" --activated | paste -sd,)
        echo "start $start: activated $activated; the first key went to $focused"
        [ "$focused" = RV93f1 ] || fail "start $start: the first key went to $focused, not RV93f1"
        [ "$activated" = RV93f1 ] || fail "start $start: activated $activated, not RV93f1 alone"
        type_keys "$ALT_F4"
        status=
        for _ in $(seq $((timeout * 10))); do
            kill -0 "$program_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$program_pid" 2>/dev/null && fail "start $start: Alt+F4 did not end the program"
        wait "$program_pid"
        status=$?
        forget "$program_pid"
        [ "$status" = 0 ] || fail "start $start: the program ended with exit code $status"
        wayland_program_lines "$log" >"$work/stderr-$start.log"
        [ -s "$work/stderr-$start.log" ] &&
            fail "start $start: the program wrote to its standard error: $(head -c 500 "$work/stderr-$start.log")"
        rm -f "$log" "$work/stderr-$start.log"
    done
    echo "PASS: in $starts of $starts starts the monitor was the active window and took the" \
        "first key; Alt+F4 ended the program with exit code 0, nothing on standard error"
    exit 0
fi

for tool in mutter dbus-run-session python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done
[ -x "$program" ] || { echo "FAIL: $program is not an executable" >&2; exit 1; }
[ -x "$remote_keys" ] || { echo "FAIL: $remote_keys is not an executable" >&2; exit 1; }

desktop_begin rv93-mutter-wayland
# Nothing of the caller's desktop may leak in: no X server, no compositor, no session bus.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$work/runtime HOME=$work XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The session ends with the script mutter runs, and mutter with it: only their time is bounded.
RV93_MUTTER_INSIDE=1 RV93_MUTTER_WORK=$work timeout $((timeout * (starts + 1))) \
    dbus-run-session -- mutter --wayland --no-x11 --headless --virtual-monitor 1280x1024 \
    -- "$0" "$program" "$remote_keys" "$starts" >"$work/session.out" 2>"$work/mutter.log"
status=$?
if [ "$status" != 0 ]; then
    cat "$work/session.out"
    if ! grep -q '^FAIL' "$work/session.out"; then
        echo "FAIL: mutter's session ended with status $status"
        echo "---- mutter.log (last 40 lines)"
        tail -n 40 "$work/mutter.log"
    fi
    exit 1
fi
cat "$work/session.out"
