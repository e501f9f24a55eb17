#!/usr/bin/env bash
# Builds (when needed) and runs RV93's benchmarks, then prints one Markdown table: figure,
# program, floor, ratio, target. Every figure is a ratio against a floor measured in the same
# run, because the machines are shared and noisy. Never part of the test suite.
#
#   bench/run-benchmarks.sh [--quick] [--build-dir DIR]
#
#   --quick      idle CPU over 10 s instead of 60 s, fewer start-up runs and repetitions (the
#                figures in docs/developing.md come from the full run)
#   --build-dir  where to build (default /tmp/build-bench); results go to DIR/bench-results
#
# Start-up and idle CPU run the built program on private X servers (Xvfb, each with openbox);
# the tick and memory figures run the program's windows in-process on Qt's offscreen platform.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build=/tmp/build-bench
quick=0
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --build-dir) build="$2"; shift ;;
    --build-dir=*) build="${1#*=}" ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

if [ "$quick" -eq 1 ]; then
    startup_runs=6 idle_seconds=10 tick_repetitions=3 tick_min_time=0.05
else
    startup_runs=20 idle_seconds=60 tick_repetitions=5 tick_min_time=0.2
fi

# shellcheck source=../scripts/packages.sh
source "$root/scripts/packages.sh"
# shellcheck source=../scripts/buildflags.sh
source "$root/scripts/buildflags.sh"
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}" xvfb openbox xdotool x11-utils python3 \
    libbenchmark-dev

# The flags the package is built with (the minimal programs get them too).
rv93_buildflags
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRV93_BENCHMARKS=ON "${RV93_BUILDFLAGS[@]}" >/dev/null
cmake --build "$build" --target RV93 minimal_three_windows startup_launcher idle_cpu bench_tick \
    bench_memory

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
bin="$build/bench"

# Private X servers, each with its own window manager; ended by pid, and nothing else is.
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

displays=()
start_desktop() {
    local fifo="$results/display.$1"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp -noreset 3>"$fifo" \
        >"$results/xvfb.$1.log" 2>&1 &
    pids+=($!)
    local number
    read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
    rm -f "$fifo"
    local config="$results/openbox.$1.xml"
    # Focus goes to new windows, as on an ordinary desktop; nothing else is configured.
    cat >"$config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
EOF
    DISPLAY=":$number" openbox --sm-disable --config-file "$config" \
        >"$results/openbox.$1.log" 2>&1 &
    pids+=($!)
    # The window manager owns the screen's WM_S0 selection once it is ready.
    for _ in $(seq 100); do
        DISPLAY=":$number" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window &&
            break
        sleep 0.1
    done
    # openbox 3.6 can leave what reached it while it started unhandled until a later event wakes
    # it, and the first program measured would then wait for good. A request it answers shows
    # that it is past that: each try is such an event too.
    local count
    for count in 2 1; do
        for _ in $(seq 100); do
            DISPLAY=":$number" xdotool set_num_desktops "$count" 2>/dev/null || true
            DISPLAY=":$number" xprop -root _NET_NUMBER_OF_DESKTOPS | grep -q "= $count\$" &&
                break
            sleep 0.1
        done
    done
    displays+=(":$number")
}
# Four kinds of idle process, three of each (see idle_cpu.cpp), one desktop each.
for n in $(seq 12); do
    start_desktop "$n"
done
export XDG_RUNTIME_DIR="$results/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

gb_json() { echo "--benchmark_out=$results/$1 --benchmark_out_format=json"; }

echo "== start-up and peak memory ($startup_runs runs each, interleaved)" >&2
# shellcheck disable=SC2046
"$bin/startup_launcher" --display="${displays[0]}" --benchmark_repetitions="$startup_runs" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    $(gb_json startup.json) >&2

echo "== idle CPU over $idle_seconds s (twelve processes at once)" >&2
# shellcheck disable=SC2046
"$bin/idle_cpu" --displays="$(IFS=,; echo "${displays[*]}")" --seconds="$idle_seconds" \
    $(gb_json idle.json) >&2

echo "== tick cost against log length (offscreen)" >&2
# shellcheck disable=SC2046
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$bin/bench_tick" \
    --benchmark_repetitions="$tick_repetitions" --benchmark_min_time="$tick_min_time" \
    --benchmark_report_aggregates_only=true $(gb_json tick.json) >&2

echo "== memory per line (three processes, one variant each)" >&2
memory_pids=()
for variant in program:program bare:bare bare_with_undo:bare-undo; do
    # shellcheck disable=SC2046
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$bin/bench_memory" \
        --benchmark_filter="^MemoryPerLine/${variant%%:*}/" \
        $(gb_json "memory-${variant#*:}.json") >"$results/memory-${variant#*:}.log" 2>&1 &
    memory_pids+=($!)
done
for pid in "${memory_pids[@]}"; do
    wait "$pid" || echo "a memory benchmark failed, see $results/memory-*.log" >&2
done
cat "$results"/memory-*.log | grep MemoryPerLine >&2 || true

cleanup
trap - EXIT

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo
echo "Machine: $(nproc) CPUs, ${cpu_model:-unknown CPU}; Qt $qt_version; $(date -u +%Y-%m-%d)" \
    "; mode: $([ "$quick" -eq 1 ] && echo quick || echo full)"
echo
python3 "$here/summarize.py" "$results"
