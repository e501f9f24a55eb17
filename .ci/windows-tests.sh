#!/usr/bin/env bash
# The Windows tests under Wine, on what scripts/windows-build.sh built in BUILD_DIR: in a new
# private Wine prefix in WORK_DIR,
#   - the QtTest suites on the offscreen platform;
#   - the Windows-only tests (tests/windows) on an X server of their own with a window manager;
#   - the desktop test (tests/windows/test_wine_desktop.py), which runs the program unpacked from
#     the zip into an empty folder, with no path settings.
# Needs no MinGW: the tests take Qt and the MinGW runtime from the folders the build wrote into
# qt-location and mingw-runtime (under RV93_BUILD_MACHINE, if set). Run by .ci/windows.sh under
# the system's Wine, and again by .ci/windows-debian13.sh under Debian 12's (8).
# Everything started here is ended here, by pid (and the prefix's own wineserver).
#   usage: .ci/windows-tests.sh [BUILD_DIR [WORK_DIR]]   (default: build-windows, BUILD_DIR/wine)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-$root/build-windows}")
work=$(realpath -m "${2:-$build/wine}")
export DEBIAN_FRONTEND=noninteractive
source scripts/packages.sh
source scripts/windows-packages.sh
rv93_ensure_packages "${RV93_WINDOWS_TEST_PACKAGES[@]}"

started=$(date +%s)
echo "Windows tests under $(wine --version)"
rm -rf "$work"
mkdir -p "$work/reports"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
pids=()
cleanup() {
    wineserver -k 2>/dev/null || true
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

wine wineboot --init > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
wineserver -w

# One X server and window manager for the tests below that need a desktop; they run one after
# the other, so they do not share it at the same time.
exec {display_fd}<> <(:)
# -noreset: without it Xvfb starts afresh whenever its last client leaves (the probes below are
# clients) and turns away whoever connects meanwhile.
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 60 -u "$display_fd" number || { cat "$work/xvfb.log"; exit 1; }
exec {display_fd}<&-
export DISPLAY=":$number"
openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { cat "$work/openbox.log"; exit 1; }

# The tests find Qt and the MinGW runtime through WINEPATH; the program from the zip does not.
# Outside the root it was built in (.ci/windows-debian13.sh) the build machine's folders are
# under RV93_BUILD_MACHINE, that root.
machine=${RV93_BUILD_MACHINE:-}
qt=$machine$(sed -n 's/^Qt for Windows: //p' "$build/qt-location")
[ -d "$qt/bin" ] || { echo "no Qt for Windows in '$qt' (from $build/qt-location)" >&2; exit 1; }
[ -s "$build/mingw-runtime" ] || { echo "no $build/mingw-runtime: build again" >&2; exit 1; }
test_path=$(winepath -w "$qt/bin")
while read -r dir; do
    [ -d "$machine$dir" ] || { echo "no MinGW runtime in $machine$dir" >&2; exit 1; }
    test_path+=";$(winepath -w "$machine$dir")"
done < "$build/mingw-runtime"

failed=()
# run_qtest EXE [ARGUMENTS...]: QtTest writes its report to a file (-o), which is kept.
run_qtest() {
    local exe=$1 name
    shift
    name=$(basename "$exe" .exe)
    local report="$work/reports/$name.txt" rc=0
    WINEPATH="$test_path" timeout 600 wine "$exe" "$@" -o "$(winepath -w "$report")",txt \
        > "$work/reports/$name.out" 2>&1 || rc=$?
    local totals
    totals=$(grep -h '^Totals:' "$report" 2>/dev/null || echo "no report")
    echo "$name: exit $rc, $totals"
    if [ "$rc" -ne 0 ] || ! grep -q '^Totals:' "$report" 2>/dev/null; then
        grep -hE '^(FAIL|XPASS)|failure location|Actual|Expected' -A0 "$report" 2>/dev/null | head -n 40
        tail -n 20 "$work/reports/$name.out"
        failed+=("$name")
    fi
}
# all_functions_but EXE NAME...: the test functions of EXE without the ones named.
all_functions_but() {
    local exe=$1
    shift
    WINEPATH="$test_path" wine "$exe" -functions | tr -d '\r' | sed 's/()$//' |
        grep -vxF -f <(printf '%s\n' "$@")
}

win="$build/win"
for suite in tst_accessibility tst_controls tst_layout tst_memo tst_monitor; do
    run_qtest "$win/$suite.exe" -platform offscreen
done
# Left out under Wine: randomSettingsAndDates, 200,000 local-time conversions at 1.3 ms each
# in Wine's C runtime (over four minutes); the same code is covered by the native run and the
# fuzzer.
mapfile -t sysutils < <(all_functions_but "$win/tst_sysutils.exe" randomSettingsAndDates)
run_qtest "$win/tst_sysutils.exe" "${sysutils[@]}"
# Qt's messages held back from threads at the start, and which of them are noise.
run_qtest "$win/tst_qtmessages.exe"
# The application object brought up and taken down three times, with Windows' own platform.
run_qtest "$win/tst_application.exe"
# Start-up failures: the fixture and the program run as Windows processes of their own.
run_qtest "$win/tst_startup.exe"
# A long run in compressed time, shortened: each tick's local time costs Wine's C runtime ~1 ms.
RV93_LONGRUN_TICKS=${RV93_WINE_LONGRUN_TICKS:-10000} run_qtest "$win/tst_longrun.exe"
# Windows' own window structure, DPI awareness, regional settings and resources, on the desktop.
# The resources are read from the executable that goes into the zip, stripped as it ships.
RV93_EXE="$(winepath -w "$build/zip/RV93/RV93.exe")" run_qtest "$win/tst_winapp.exe"

# The program as a Windows user gets it, on a desktop of its own (xdesk starts one per test);
# the prefix's server goes first, so that no Wine process keeps the other display.
wineserver -w
if ! python3 tests/windows/test_wine_desktop.py "$build/RV93-windows-x64.zip" \
    "$win/rv93_startup_fixture.exe" "$win/rv93_window_places.exe" "$test_path" \
    "$win/rv93_launch.exe" "$win/rv93_uia_client.exe"; then
    failed+=(test_wine_desktop)
fi

echo "Windows tests under Wine: $(($(date +%s) - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Windows tests failed: ${failed[*]}"
    exit 1
fi
echo "Windows tests passed"
