#!/usr/bin/env bash
# Builds RV93, installing the Debian packages it needs when they are missing, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
source scripts/buildflags.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}"
# The flags the Debian package is built with.
rv93_buildflags
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${RV93_BUILDFLAGS[@]}" >/dev/null
cmake --build build --target RV93
exec ./build/RV93
