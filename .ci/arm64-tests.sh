#!/usr/bin/env bash
# The arm64 build tested on this machine under emulation: cross-builds the package with
# scripts/build-deb-arm64.sh (warnings as errors, through dpkg-buildflags), adds the tests to
# the same build (dpkg-buildpackage's, BUILD_DIR/src/obj-aarch64-linux-gnu) and runs them under
# qemu-user, with no binfmt registration: CMake puts the emulator before each test executable
# (CMAKE_CROSSCOMPILING_EMULATOR) and the tests put it before the programs they start.
#   - the QtTest suites on the offscreen platform, the start-up failures among them;
#   - the desktop tests under openbox, each on its own Xvfb;
#   - the resource check, which runs no target program.
# Left out: the desktop tests under mutter and kwin_x11 (what they add depends on the window
# manager, not on the processor), the shutdown under valgrind (valgrind cannot run under
# qemu-user), the start on Wayland and the screen reader test (what Orca hears is what Qt's
# bridge sends, the same on any processor).
#
# Needs a qemu-user that runs Qt's way of starting a child process (Debian 13's, 10.0; Debian
# 12's 7.2 rejects its clone call). .ci/debian13.sh runs it in its Debian 13 root.
#   usage: .ci/arm64-tests.sh [BUILD_DIR]        (default: build-arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-arm64}")
source scripts/packages.sh
source scripts/arm64-packages.sh

started=$SECONDS
DEB_CFLAGS_APPEND=-Werror DEB_CXXFLAGS_APPEND=-Werror scripts/build-deb-arm64.sh "$build"
obj="$build/src/obj-aarch64-linux-gnu"
echo "arm64 package: $((SECONDS - started)) s"

# qemu-user recommends qemu-user-binfmt, which would register the emulator with the kernel for
# every process on the machine: not wanted, the emulator is named where it is used.
missing=()
for package in "${RV93_ARM64_TEST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing Debian packages: ${missing[*]}"
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi
emulator=$(command -v qemu-aarch64)

# The same build, the program in it unchanged: only the tests are added.
cmake -S "$build/src" -B "$obj" -DBUILD_TESTING=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    >/dev/null
cmake --build "$obj" -j "$(nproc)"
echo "arm64 tests built: $((SECONDS - started)) s"

# Emulated, a tick of the long run and a random date cost about twenty times what they do
# natively: fewer of each, through the tests' own settings. 40,000 ticks still cross a midnight.
export RV93_LONGRUN_TICKS=${RV93_ARM64_LONGRUN_TICKS:-40000}
export RV93_RANDOM_DATES=${RV93_ARM64_RANDOM_DATES:-20000}
echo "under $emulator: RV93_LONGRUN_TICKS=$RV93_LONGRUN_TICKS RV93_RANDOM_DATES=$RV93_RANDOM_DATES"
ctest --test-dir "$obj" --output-on-failure -j "$(nproc)" -LE 'mutter|kwin' \
    -E '^(rv93_valgrind_shutdown|rv93_wayland|e2e_screen_reader)$'
echo "arm64 tests under emulation: $((SECONDS - started)) s in all"
