#!/bin/bash
# The program on a Wayland compositor with no X server: a headless weston of its own, with its
# own runtime directory and socket. Passes when the compositor shows all three windows (read
# from the program's protocol log, see shown_toplevels.py) and the program wrote nothing else
# to its standard error. Then, with an X server there as well (as where XWayland runs), the
# program must choose X11: its windows appear on the X server and it never speaks Wayland.
# Last, with a DISPLAY that names no X server (one left from an earlier session, or a compositor
# without XWayland), it must go on to Wayland and say nothing of the X11 it could not reach.
#
# usage: wayland-start.sh PATH-TO-RV93
# Exit codes: 0 passed, 1 failed, 77 a tool is missing (a failure too: CI installs them all).
# Needs the Debian packages weston qt6-wayland xvfb xdotool x11-utils python3.
set -u

program=${1:?usage: wayland-start.sh PATH-TO-RV93}
here=$(cd "$(dirname "$0")" && pwd)
timeout=${RV93_WAYLAND_TIMEOUT:-60}
titles=RV93f1,RV93fWarnings,RV93fAlarms

for tool in weston Xvfb xdotool xprop python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done
[ -x "$program" ] || { echo "FAIL: $program is not an executable" >&2; exit 1; }

# shellcheck source=../support/desktop.sh
source "$here/../support/desktop.sh"
desktop_begin rv93-wayland

# Nothing of the caller's desktop may leak in: no X server, no compositor, no platform chosen.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM WAYLAND_SOCKET
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=rv93-$$

weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
    --width=1280 --height=1024 >"$work/weston.log" 2>&1 &
weston_pid=$!
pids+=("$weston_pid")
compositor_up() {
    kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at its start"
    [ -S "$XDG_RUNTIME_DIR/$socket" ]
}
wait_until 30 "Wayland socket from weston" compositor_up

# 1. Wayland only.
WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client "$program" >"$work/program.out" \
    2>"$work/protocol.log" &
program_pid=$!
pids+=("$program_pid")
python3 "$here/shown_toplevels.py" "$work/protocol.log" --want "$titles" --wait "$timeout" \
    --pid "$program_pid" || fail "on Wayland: the compositor does not show the three windows"
kill -0 "$program_pid" 2>/dev/null || fail "on Wayland: the program ended"
# Everything but the protocol lines is what the program itself wrote.
grep -v '^\[ *[0-9.]*\]' "$work/protocol.log" >"$work/program-stderr.log"
[ -s "$work/program-stderr.log" ] && fail "on Wayland: the program wrote to its standard error"
stop "$program_pid"
echo "PASS on Wayland alone: the compositor shows RV93f1, RV93fWarnings and RV93fAlarms;" \
    "nothing on standard error"

# 2. An X server beside the compositor.
start_xvfb

DISPLAY=$display WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client "$program" \
    >"$work/program.out" 2>"$work/both.log" &
program_pid=$!
pids+=("$program_pid")
on_x() {
    kill -0 "$program_pid" 2>/dev/null || fail "with X11 and Wayland: the program ended"
    local t
    for t in ${titles//,/ }; do
        DISPLAY=$display xdotool search --onlyvisible --name "^$t\$" >/dev/null 2>&1 || return 1
    done
}
wait_until "$timeout" "three windows on the X server" on_x
grep -q 'wl_display[@#]' "$work/both.log" && fail "with X11 and Wayland: the program spoke Wayland"
stop "$program_pid"
echo "PASS with X11 and Wayland: the three windows open on the X server, no Wayland connection"

# 3. A DISPLAY that names no X server. The number is held by a lock file of this script, as an X
# server holds its own, so that no X server of a test running meanwhile takes it.
dead=
for n in $(seq 600 699); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    if (set -C && printf '%10d\n' "$$" >"/tmp/.X$n-lock") 2>/dev/null; then
        dead=$n
        break
    fi
done
[ -n "$dead" ] || fail "no free display number to hold"
release_dead_display() { rm -f "/tmp/.X$dead-lock"; desktop_end; }
trap release_dead_display EXIT
DISPLAY=:$dead WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client "$program" >"$work/program.out" \
    2>"$work/dead-display.log" &
program_pid=$!
pids+=("$program_pid")
python3 "$here/shown_toplevels.py" "$work/dead-display.log" --want "$titles" --wait "$timeout" \
    --pid "$program_pid" || fail "with DISPLAY=:$dead and no X server there: the compositor does" \
    "not show the three windows"
kill -0 "$program_pid" 2>/dev/null || fail "with DISPLAY=:$dead and no X server there: the program ended"
grep -v '^\[ *[0-9.]*\]' "$work/dead-display.log" >"$work/dead-display-stderr.log"
[ -s "$work/dead-display-stderr.log" ] &&
    fail "with DISPLAY=:$dead and no X server there: the program wrote to its standard error"
stop "$program_pid"
echo "PASS with DISPLAY=:$dead and no X server there: the compositor shows the three windows;" \
    "nothing on standard error"
