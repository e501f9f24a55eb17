#!/usr/bin/env bash
# Builds the Debian package rv93_<version>_<architecture>.deb of this system's release: the
# executable, the desktop entry, the icons, the AppStream metainfo and the copyright file, its
# dependencies computed from the executable. Installs missing Debian packages first.
#
# It is compiled and linked with Debian's hardening flags (scripts/buildflags.sh) for the
# architecture dpkg builds for (DEB_HOST_ARCH when a cross build sets it) and comes out bit for
# bit the same from every build of one commit (scripts/reproducible.sh); the compile commands
# are kept in BUILD_DIR/compile_commands.json for the checks of .ci/check-deb.sh.
#
# usage: scripts/build-deb.sh [BUILD_DIR [CMAKE_OPTION...]]
#   (default build-deb; the package is written there; scripts/build-deb-arm64.sh passes the
#   options of a cross build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/buildflags.sh
source scripts/reproducible.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}" "${RV93_PACKAGE_PACKAGES[@]}"
rv93_reproducible_env "$PWD"

build=$(realpath -m "${1:-build-deb}")
shift || true
rv93_reproducible_build_dir "$build"
rv93_buildflags "${DEB_HOST_ARCH:-}"
rv93_reproducible_flags "$PWD" "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRV93_BENCHMARKS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${RV93_BUILDFLAGS[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/rv93_*.deb
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
package=$(ls "$build"/rv93_*.deb)
dpkg-deb --field "$package" Package Version Architecture Depends Recommends
echo "$package"
