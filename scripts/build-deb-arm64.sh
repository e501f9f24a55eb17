#!/usr/bin/env bash
# Cross-builds the Debian package rv93_<version>_arm64.deb for Debian on 64-bit ARM, here on a
# Debian of another architecture: the package scripts/build-deb.sh makes for this machine, by
# the same code, with the tool chain in cmake/aarch64-linux-gnu.cmake. Installs missing Debian
# packages first; the arm64 ones through multiarch, adding arm64 to dpkg's architectures.
#
# usage: scripts/build-deb-arm64.sh [BUILD_DIR [CMAKE_OPTION...]]
#   (default build-deb-arm64; the package is written there, the host's icon tool is built in
#   BUILD_DIR/host)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/arm64-packages.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}" "${RV93_PACKAGE_PACKAGES[@]}"
rv93_ensure_arm64_packages "${RV93_ARM64_BUILD_PACKAGES[@]}"

build=$(realpath -m "${1:-build-deb-arm64}")
shift || true

# The icon is drawn at build time by a tool that has to run here, so it is built for this machine.
cmake -S . -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRV93_BENCHMARKS=OFF >/dev/null
cmake --build "$build/host" --target rv93-iconmaker -j "$(nproc)"

# dpkg's own tools (dpkg-shlibdeps, which computes the dependencies, and dpkg-buildflags) then
# work for arm64, as in a Debian cross build.
eval "$(CC=aarch64-linux-gnu-gcc dpkg-architecture --host-arch arm64 --print-set)"
exec scripts/build-deb.sh "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
    -DRV93_ICONMAKER="$build/host/rv93-iconmaker" "$@"
