# Steps of a long command with a verdict at the end. Sourced by test.sh and .ci/run.
#
#   rv93_step [--quiet] NAME COMMAND [ARGUMENTS...]
#
# runs COMMAND, records whether it passed and prints "PASS NAME (N s)" or "FAIL NAME (N s)".
# Its output goes to the terminal and to a log in $RV93_STEP_LOGS, or with --quiet to the log
# only, which is shown when the step fails. While the step runs and has printed nothing for
# 30 s (checked every 5 s, so that no 30 s pass without a line), a line says that it is still
# running, for how long, and which programs it is running
# (a test, the fuzzer with its last report, a compiler).
#
#   rv93_verdict
#
# prints the steps that failed and then, as the very last line, "N passed, N failed"; returns
# non-zero when any step failed.
rv93_step_passed=0
rv93_step_failed=0
rv93_step_failures=()
RV93_STEP_LOGS=${RV93_STEP_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/rv93-steps.XXXXXX")}

# The programs running below PID, leaves first: what the step is busy with.
rv93_step_busy() {
    command -v ps >/dev/null || return 0
    ps -e -o pid=,ppid=,etimes=,comm= | awk -v root="$1" '
        { parent[$1] = $2; age[$1] = $3; name[$1] = $4; children[$2]++ }
        END {
            for (p in parent) {
                if (children[p]) continue
                for (q = parent[p]; q != "" && q != 1 && q != root; q = parent[q]) {}
                if (q == root && name[p] != "sleep" && name[p] != "tee" && name[p] != "ps")
                    print age[p] " " name[p]
            }
        }' | sort -rn | head -n 3 | awk '{ printf "%s%s (%d s)", sep, $2, $1; sep = ", " }'
}

# rv93_heartbeat PID LOG NAME START: every 30 s without new output in LOG, one line of progress.
rv93_heartbeat() {
    local pid=$1 log=$2 name=$3 start=$4 size last=0 shown=$SECONDS busy tail_line
    while kill -0 "$pid" 2>/dev/null; do
        sleep 5
        size=$(stat -c %s "$log" 2>/dev/null || echo 0)
        # Output shown on the terminal is progress; a quiet step's log is not shown.
        if [ -z "${RV93_STEP_QUIET:-}" ] && [ "$size" != "$last" ]; then
            shown=$SECONDS
        fi
        last=$size
        if ((SECONDS - shown >= 25)); then
            shown=$SECONDS
            busy=$(rv93_step_busy "$pid")
            tail_line=$(tail -n 1 "$log" 2>/dev/null | tr -d '\r' | cut -c 1-100)
            echo "... $name: still running after $((SECONDS - start)) s${busy:+; running $busy}${tail_line:+; last output: $tail_line}"
        fi
    done
}

rv93_step() {
    local quiet=
    if [ "$1" = --quiet ]; then
        quiet=1
        shift
    fi
    local name=$1
    shift
    local log="$RV93_STEP_LOGS/$(printf '%02d' $((rv93_step_passed + rv93_step_failed + 1)))-${name//[^A-Za-z0-9]/_}.log"
    local start=$SECONDS status=0 pid beat
    echo "==== $name"
    if [ -n "$quiet" ]; then
        ("$@") >"$log" 2>&1 </dev/null &
    else
        (set -o pipefail; ("$@") 2>&1 </dev/null | tee "$log") &
    fi
    pid=$!
    RV93_STEP_QUIET=$quiet rv93_heartbeat "$pid" "$log" "$name" "$start" &
    beat=$!
    wait "$pid" || status=$?
    kill "$beat" 2>/dev/null || true
    wait "$beat" 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
        rv93_step_passed=$((rv93_step_passed + 1))
        echo "PASS $name ($((SECONDS - start)) s)"
    else
        rv93_step_failed=$((rv93_step_failed + 1))
        rv93_step_failures+=("$name")
        if [ -n "$quiet" ]; then
            echo "---- output of $name ($log), last 200 lines:"
            tail -n 200 "$log"
            echo "---- end of the output of $name"
        fi
        echo "FAIL $name ($((SECONDS - start)) s, status $status; log: $log)"
    fi
    return 0
}

rv93_verdict() {
    local name
    echo "===="
    for name in "${rv93_step_failures[@]}"; do
        echo "failed: $name"
    done
    echo "$rv93_step_passed passed, $rv93_step_failed failed"
    [ "$rv93_step_failed" -eq 0 ]
}
