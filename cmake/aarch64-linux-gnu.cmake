# Cross-compiling for Debian arm64 on a Debian of another architecture: Debian's cross compiler
# (crossbuild-essential-arm64) and the arm64 forms of the libraries, installed side by side with
# the host's through multiarch (dpkg --add-architecture arm64). scripts/build-deb-arm64.sh
# installs both and builds with this file.
#
# Debian's arm64 Qt finds its code generators (moc, rcc, uic) at the same paths as the host's
# Qt, and the host's qt6-base-dev-tools provides them there, so Qt needs no QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and CMake packages come from /usr/lib/aarch64-linux-gnu, never the host's directory.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The target's pkg-config: it reads the .pc files of the arm64 packages only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
