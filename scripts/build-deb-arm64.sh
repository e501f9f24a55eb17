#!/usr/bin/env bash
# Cross-builds the Debian packages for Debian on 64-bit ARM, rv93_<version>_arm64.deb and its
# -dbgsym, here on a Debian of another architecture: dpkg-buildpackage -a arm64 on debian/, as
# scripts/build-deb.sh does for this machine, with Debian's cross compiler. Adds arm64 to dpkg's
# architectures, so that apt-get build-dep -a arm64 installs the arm64 forms of the libraries
# beside the host's, and installs what is missing.
#
# usage: scripts/build-deb-arm64.sh [OUTPUT_DIR]      (default build-deb-arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/arm64-packages.sh
rv93_ensure_arm64_packages "${RV93_ARM64_BUILD_PACKAGES[@]}"
exec scripts/build-deb.sh "${1:-build-deb-arm64}" arm64
