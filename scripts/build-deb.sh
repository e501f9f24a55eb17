#!/usr/bin/env bash
# Builds the Debian package rv93_<version>_<architecture>.deb of this system's release: the
# executable, the desktop entry, the icons, the AppStream metainfo and the copyright file, its
# dependencies computed from the executable. Installs missing Debian packages first.
#
# usage: scripts/build-deb.sh [BUILD_DIR [CMAKE_OPTION...]]
#   (default build-deb; the package is written there; scripts/build-deb-arm64.sh passes the
#   options of a cross build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}" "${RV93_PACKAGE_PACKAGES[@]}"

build=${1:-build-deb}
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRV93_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/rv93_*.deb
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
package=$(ls "$build"/rv93_*.deb)
dpkg-deb --field "$package" Package Version Architecture Depends Recommends
echo "$package"
