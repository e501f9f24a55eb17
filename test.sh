#!/usr/bin/env bash
# Builds RV93 and runs the whole test suite: the widget tests on the offscreen platform, the
# desktop tests on their own X servers with a real window manager, the date-time text under
# libFuzzer, then the widget tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs missing Debian packages first. Each step says PASS or FAIL; a step that runs for long
# says every 30 s what it is busy with; the last line is the verdict, "N passed, N failed", and
# the exit status is non-zero when any step failed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
source scripts/buildflags.sh
source scripts/steps.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}" "${RV93_TEST_PACKAGES[@]}"

jobs=$(nproc)
# The flags the Debian package is built with: what is tested is what ships.
rv93_buildflags
build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${RV93_BUILDFLAGS[@]}" >/dev/null
    cmake --build build -j "$jobs"
}
rv93_step "build" build
rv93_step "tests (ctest: widgets, desktops, reliability, the long run)" \
    ctest --test-dir build --output-on-failure -j "$jobs"
# libFuzzer reports every new path it finds: the log is shown when the fuzzer fails.
rv93_step --quiet "date-time fuzzer, 200000 inputs" \
    tests/reliability/fuzz-datetime.sh build-fuzz 200000
# RV93_TEST_SANITIZERS=0 leaves this step out, for a second run of the suite on another
# system where one sanitizer pass suffices (CI's Debian 13 root).
if [ "${RV93_TEST_SANITIZERS:-1}" != 0 ]; then
    rv93_step "tests under AddressSanitizer and UndefinedBehaviorSanitizer" \
        tests/reliability/run-sanitized.sh build-sanitize
else
    echo "SKIP tests under AddressSanitizer and UndefinedBehaviorSanitizer (RV93_TEST_SANITIZERS=0)"
fi
rv93_verdict
