#!/usr/bin/env bash
# Builds RV93 and runs the whole test suite: the widget tests on the offscreen platform, the
# desktop tests on their own X servers with a real window manager, the date-time text under
# libFuzzer, then the widget tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}" "${RV93_TEST_PACKAGES[@]}"

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

tests/reliability/fuzz-datetime.sh build-fuzz 200000
tests/reliability/run-sanitized.sh build-sanitize
