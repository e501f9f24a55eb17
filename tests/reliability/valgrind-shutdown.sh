#!/bin/bash
# The program under memcheck on a private X server: raise a warning and an alarm from the
# keyboard, close the monitor window while both logs flash and hold lines, and require a clean
# exit (code 0) with no memory error and no definite leak.
#
# usage: valgrind-shutdown.sh PATH-TO-RV93
# Exit codes: 0 passed, 1 failed, 77 a tool is missing (a failure too: CI installs them all).
# Needs the Debian packages valgrind xvfb openbox xdotool wmctrl x11-utils imagemagick.

set -u

program=${1:?usage: valgrind-shutdown.sh PATH-TO-RV93}
here=$(cd "$(dirname "$0")" && pwd)
suppressions=$here/valgrind.supp

# Valgrind makes start-up take tens of seconds; every wait is bounded by this many seconds.
timeout=${RV93_VALGRIND_TIMEOUT:-90}

for tool in valgrind Xvfb openbox xdotool wmctrl xwininfo import convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done
if [ ! -x "$program" ]; then
    echo "FAIL: $program is not an executable" >&2
    exit 1
fi

# shellcheck source=../support/desktop.sh
source "$here/../support/desktop.sh"
desktop_begin rv93-valgrind
report=

# The valgrind report and the program's standard error, whole: the logs' ends come after them.
fail_details() {
    if [ -s "$report" ]; then
        echo "---- valgrind report ----"
        cat "$report"
    fi
    if [ -s "$work/program.err" ]; then
        echo "---- program's standard error ----"
        cat "$work/program.err"
    fi
}

start_xvfb
export DISPLAY=$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
start_openbox

window_id() { xdotool search --name "^$1\$" | head -n 1; }

# One report per process: a library may fork a helper, whose report is not the program's.
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --error-exitcode=99 --num-callers=40 \
    --suppressions="$suppressions" --gen-suppressions=all --log-file="$work/valgrind.%p.report" \
    "$program" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
pids+=("$program_pid")
watched_pid=$program_pid
# Valgrind runs the program in its own process, so the report carries the pid started here.
report=$work/valgrind.$program_pid.report

for title in RV93fWarnings RV93fAlarms RV93f1; do
    wait_until "$timeout" "window $title" window_listed "$title"
done
monitor=$(window_id RV93f1)
warnings=$(window_id RV93fWarnings)
alarms=$(window_id RV93fAlarms)
[ -n "$monitor" ] && [ -n "$warnings" ] && [ -n "$alarms" ] || fail "window ids not found"

# A point of a log's text area well below its first lines, in root coordinates: the client
# area's place on the screen plus the text area's place within it, as its layout gives them.
point_in() {
    xwininfo -id "$1" | awk -v dx="$2" -v dy="$3" '
        /Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 }
        END { print x + dx, y + dy }'
}
read -r warnings_x warnings_y <<<"$(point_in "$warnings" 160 88)"
read -r alarms_x alarms_y <<<"$(point_in "$alarms" 200 128)"

pixel_at() {
    import -window root "$work/screen.png" 2>/dev/null &&
        convert "$work/screen.png" -crop "1x1+$1+$2" +repage txt:- 2>/dev/null |
        grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr 'a-f' 'A-F'
}
shows_one_of() {
    local x=$1 y=$2 colour
    shift 2
    colour=$(pixel_at "$x" "$y")
    for wanted in "$@"; do
        [ "$colour" = "$wanted" ] && return 0
    done
    return 1
}

# The monitor window has the keyboard focus on its scroll bar from the start; make sure it is
# the active window before typing into it.
xdotool windowactivate --sync "$monitor" >/dev/null 2>&1
monitor_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$monitor" ]; }
wait_until "$timeout" "active monitor window" monitor_active

# 40 steps up from 0: the next tick finds a value above 30 (or one of the values on the way).
xdotool key --clearmodifiers Home
xdotool key --clearmodifiers --delay 20 $(printf 'Right %.0s' $(seq 40))
wait_until "$timeout" "warnings log flashing blue or yellow" \
    shows_one_of "$warnings_x" "$warnings_y" '#0000FF' '#FFFF00'

xdotool key --clearmodifiers End
wait_until "$timeout" "alarms log flashing red" shows_one_of "$alarms_x" "$alarms_y" '#FF0000'
# Both logs now hold a line each and flash; the warnings log was never acknowledged.
shows_one_of "$warnings_x" "$warnings_y" '#0000FF' '#FFFF00' ||
    fail "the warnings log stopped flashing before the monitor window was closed"

wmctrl -F -c RV93f1

deadline=$((SECONDS + timeout))
while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && fail "the program did not end within $timeout s of closing its monitor window"
    sleep 0.2
done
wait "$program_pid"
status=$?
forget "$program_pid"
watched_pid=

if [ "$status" -eq 99 ]; then
    fail "valgrind found memory errors or definite leaks"
elif [ "$status" -gt 128 ]; then
    fail "the program was killed by signal $((status - 128)) on closing"
elif [ "$status" -ne 0 ]; then
    fail "the program exited with code $status"
fi
grep -q 'ERROR SUMMARY: 0 errors' "$report" || fail "valgrind reports errors"
if grep -q 'definitely lost: [1-9]' "$report"; then
    fail "valgrind reports definite leaks"
fi

grep -E 'definitely lost|indirectly lost|possibly lost|still reachable|suppressed|ERROR SUMMARY' \
    "$report" | sed 's/^==[0-9]*== *//'
echo "PASS: warning and alarm raised, monitor window closed, exit code 0, no definite leak"
