#!/bin/bash
# The program on a Wayland compositor with no X server: a headless weston of its own, with its
# own runtime directory and socket. Passes when the compositor shows all three windows (read
# from the program's protocol log, see shown_toplevels.py) and the program wrote nothing else
# to its standard error. Then, with an X server there as well (as where XWayland runs), the
# program must choose X11: its windows appear on the X server and it never speaks Wayland.
# Then, with a DISPLAY that names no X server (one left from an earlier session, or a compositor
# without XWayland), it must go on to Wayland and say nothing of the X11 it could not reach.
# Last, where an X server answers but X11 fails (the server refuses the program without
# authorisation; the xcb plugin cannot load a library it needs), it must go on to Wayland and
# say so in one line of its own. And when the compositor goes away under it (killed, or ended
# as the end of a session ends it), it must end with Qt's line and Qt's exit status.
#
# usage: wayland-start.sh PATH-TO-RV93
# Exit codes: 0 passed, 1 failed, 77 a tool is missing (a failure too: CI installs them all).
# Needs the Debian packages weston qt6-wayland xvfb xdotool x11-utils xauth python3.
set -u

program=${1:?usage: wayland-start.sh PATH-TO-RV93}
here=$(cd "$(dirname "$0")" && pwd)
timeout=${RV93_WAYLAND_TIMEOUT:-60}
titles=RV93f1,RV93fWarnings,RV93fAlarms

for tool in weston Xvfb xdotool xprop xauth python3; do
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
wayland_program_lines "$work/protocol.log" >"$work/program-stderr.log"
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
wayland_program_lines "$work/dead-display.log" >"$work/dead-display-stderr.log"
[ -s "$work/dead-display-stderr.log" ] &&
    fail "with DISPLAY=:$dead and no X server there: the program wrote to its standard error"
stop "$program_pid"
echo "PASS with DISPLAY=:$dead and no X server there: the compositor shows the three windows;" \
    "nothing on standard error"

name=$(basename "$program")

# wayland_after_x11_fault CASE LOG: the three windows on the compositor, and of the program's
# own lines exactly one, which says that it runs on Wayland and why X11 failed; prints it.
wayland_after_x11_fault() {
    local case=$1 log=$2 ours
    python3 "$here/shown_toplevels.py" "$log" --want "$titles" --wait "$timeout" \
        --pid "$program_pid" >&2 || fail "$case: the compositor does not show the three windows"
    kill -0 "$program_pid" 2>/dev/null || fail "$case: the program ended"
    ours=$(wayland_program_lines "$log" | grep "^$name: ") || true
    [ "$(printf '%s' "$ours" | grep -c '')" = 1 ] ||
        fail "$case: not one line of the program's own: $(wayland_program_lines "$log")"
    case $ours in
        "$name: cannot use X11, running on Wayland instead: "?*) ;;
        *) fail "$case: the line does not say that it runs on Wayland: $ours" ;;
    esac
    printf '%s\n' "$ours"
}

# 4. An X server that refuses clients without its cookie: it answers, so the failure is news.
# Beside the program's line only libxcb's own report of the server's refusal may stand, which
# libxcb writes itself.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$work/cookies"
xauth -q -f "$work/cookies" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || fail "xauth could not write a cookie"
Xvfb -displayfd 3 -auth "$work/cookies" -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/guarded-display" >"$work/guarded-xvfb.log" 2>&1 &
pids+=($!)
guarded_known() { grep -q '^[0-9][0-9]*$' "$work/guarded-display" 2>/dev/null; }
wait_until 30 "display number from the X server with a cookie" guarded_known
guarded=:$(cat "$work/guarded-display")
refuses() {
    DISPLAY=$guarded XAUTHORITY=/dev/null xprop -root -len 0 _NET_SUPPORTING_WM_CHECK \
        >"$work/refusal.txt" 2>&1 && fail "the X server with a cookie let in a client without it"
    grep -q 'Authorization required' "$work/refusal.txt"
}
wait_until 30 "the X server with a cookie refusing clients without it" refuses
DISPLAY=$guarded XAUTHORITY=/dev/null WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client "$program" \
    >"$work/program.out" 2>"$work/refused.log" &
program_pid=$!
pids+=("$program_pid")
line=$(wayland_after_x11_fault "refused by the X server on $guarded" "$work/refused.log") || exit 1
[ "$line" = "$name: cannot use X11, running on Wayland instead: could not connect to display $guarded" ] ||
    fail "refused by the X server on $guarded: the line does not name the display: $line"
others=$(wayland_program_lines "$work/refused.log" | grep -v "^$name: " |
    grep -v '^Authorization required' | grep -v '^$') || true
[ -z "$others" ] || fail "refused by the X server on $guarded: more on standard error: $others"
stop "$program_pid"
echo "PASS refused by the X server: on Wayland, and one line: $line"

# 5. The X server of case 2 answers, but Qt's xcb plugin cannot load a library it needs (as
# when libxcb-cursor0 is missing for Qt 6.5 and later): one that is no library comes first on
# the search path.
mkdir "$work/broken-lib"
echo "not a library" >"$work/broken-lib/libxcb-icccm.so.4"
DISPLAY=$display LD_LIBRARY_PATH=$work/broken-lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
    WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client "$program" >"$work/program.out" \
    2>"$work/no-plugin.log" &
program_pid=$!
pids+=("$program_pid")
line=$(wayland_after_x11_fault "with an xcb plugin that cannot load" "$work/no-plugin.log") || exit 1
# Qt 6.4 names the plugin ("Could not load the Qt platform plugin "xcb" ..."); from 6.5 on it
# first gives its hint about libxcb-cursor0, "... to load the Qt xcb platform plugin."
case $line in *xcb*plugin* | *plugin*xcb*) ;; *) fail "with an xcb plugin that cannot load: the line does not name it: $line" ;; esac
[ "$(wayland_program_lines "$work/no-plugin.log")" = "$line" ] ||
    fail "with an xcb plugin that cannot load: more on standard error:" \
        "$(wayland_program_lines "$work/no-plugin.log")"
stop "$program_pid"
echo "PASS with an xcb plugin that cannot load: on Wayland, and one line: $line"

# 6. The compositor goes away while the program runs: killed, or ended as the end of a session
# ends it. Qt's Wayland plugin then ends the process from inside the event loop, with its own
# line; the program adds nothing of its own. The exit status is Qt's too: 1 from Qt 6.4, 255
# from Qt 6.8 (measured on Debian 12 and 13), read from the Qt library the program loads. Each
# signal gets a weston of its own, so that the first one's end takes nothing from the second.
broke="The Wayland connection broke. Did the Wayland compositor die?"
qt_core=$(ldd "$program" | awk '$1 ~ /^libQt6Core\.so/ { print $3 }')
qt_version=$(readlink -f "$qt_core")
qt_version=${qt_version##*.so.}
case $qt_version in
    6.4.*) broke_status=1 ;;
    6.[0-9]*) broke_status=255 ;;
    *) fail "no Qt version in the name of the program's Qt library: $qt_core" ;;
esac
# A child that has ended stays a zombie until it is waited for, which kill -0 cannot tell apart.
# Its state is the field after the name in parentheses.
program_ended() {
    local state
    state=$(sed 's/.*) //; s/ .*//' "/proc/$program_pid/stat" 2>/dev/null) || true
    [ -z "$state" ] || [ "$state" = Z ]
}
for signal in KILL TERM; do
    lost_socket=rv93-$$-$signal
    weston --backend=headless-backend.so --socket="$lost_socket" --no-config --idle-time=0 \
        --width=1280 --height=1024 >"$work/weston-$signal.log" 2>&1 &
    lost_pid=$!
    pids+=("$lost_pid")
    lost_up() {
        kill -0 "$lost_pid" 2>/dev/null || fail "the weston to end by SIG$signal ended at its start"
        [ -S "$XDG_RUNTIME_DIR/$lost_socket" ]
    }
    wait_until 30 "Wayland socket from the weston to end by SIG$signal" lost_up
    WAYLAND_DISPLAY=$lost_socket WAYLAND_DEBUG=client "$program" >"$work/program.out" \
        2>"$work/lost-$signal.log" &
    program_pid=$!
    pids+=("$program_pid")
    python3 "$here/shown_toplevels.py" "$work/lost-$signal.log" --want "$titles" \
        --wait "$timeout" --pid "$program_pid" ||
        fail "before weston's SIG$signal: the compositor does not show the three windows"
    kill -"$signal" "$lost_pid"
    wait "$lost_pid" 2>/dev/null
    forget "$lost_pid"
    wait_until "$timeout" "end of the program after weston's SIG$signal" program_ended
    wait "$program_pid"
    status=$?
    forget "$program_pid"
    [ "$status" -eq "$broke_status" ] ||
        fail "after weston's SIG$signal: exit status $status, not $broke_status (Qt $qt_version)"
    # Qt may write its line more than once before the process ends (seen twice after weston's
    # SIGTERM): its line and nothing else.
    lines=$(wayland_program_lines "$work/lost-$signal.log") || true
    [ -n "$lines" ] && ! grep -vqxF "$broke" <<<"$lines" ||
        fail "after weston's SIG$signal: on standard error not Qt's line alone: $lines"
    echo "PASS weston ended by SIG$signal: exit status $broke_status (Qt $qt_version), and Qt's line" \
        "(written $(grep -c '' <<<"$lines")×): $broke"
done
