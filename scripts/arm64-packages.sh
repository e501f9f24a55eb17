# shellcheck shell=bash
# Debian packages of the arm64 cross build (scripts/build-deb-arm64.sh). Sourced after
# scripts/packages.sh.
#
# The cross compiler: apt-get build-dep -a arm64 brings the rest, debian/control's Build-Depends
# in their arm64 forms (the Qt Test module that .ci/arm64-tests.sh needs comes with
# qt6-base-dev) and the host's own Qt and pkg-config for the icon tool.
RV93_ARM64_BUILD_PACKAGES=(crossbuild-essential-arm64)

# arm64 as a foreign architecture of dpkg, so that apt offers the arm64 packages beside the
# host's; then whichever of the given packages are missing.
rv93_ensure_arm64_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        echo "Adding arm64 as a foreign architecture of dpkg"
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" dpkg --add-architecture arm64
    fi
    rv93_ensure_packages "$@"
}

# What the tests of the arm64 build need beside it: the emulator, and the desktop tests' X
# server, window manager and tools (under openbox only), the resource check's tools.
RV93_ARM64_TEST_PACKAGES=(qemu-user xvfb openbox xdotool wmctrl x11-utils xclip imagemagick
    python3 fontconfig binutils-mingw-w64-x86-64 desktop-file-utils appstream
    x11-xserver-utils xsettingsd)
