#!/usr/bin/env bash
# Builds RV93, installing the Debian packages it needs when they are missing, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
rv93_ensure_packages "${RV93_BUILD_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target RV93
exec ./build/RV93
