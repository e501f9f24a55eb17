#!/usr/bin/env bash
# The Windows build, tested under Wine: builds RV93-windows-x64.zip and the tests for Windows
# (scripts/windows-build.sh), then runs them under this system's Wine (.ci/windows-tests.sh).
# It needs Qt 6.8 or later on the host (Debian 13): CI runs it in its Debian 13 root, and then
# the same tests on the same build under Debian 12's Wine (.ci/windows-debian13.sh).
#   usage: .ci/windows.sh [BUILD_DIR]        (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-$root/build-windows}")
export DEBIAN_FRONTEND=noninteractive
source scripts/packages.sh
source scripts/windows-packages.sh
rv93_ensure_packages "${RV93_WINDOWS_BUILD_PACKAGES[@]}" "${RV93_WINDOWS_TEST_PACKAGES[@]}"

started=$(date +%s)
mkdir -p "$build"
scripts/windows-build.sh "$build"
echo "Windows build: $(($(date +%s) - started)) s"

.ci/windows-tests.sh "$build"
echo "Windows build and tests: $(($(date +%s) - started)) s in all"
