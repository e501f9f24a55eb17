# Debian packages for the Windows build and its tests under Wine. Sourced after packages.sh,
# whose rv93_ensure_packages installs whichever are missing.
RV93_WINDOWS_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools
    libgl-dev libxcb1-dev libxkbcommon-dev g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 xz-utils zip unzip wixl msitools)
# Building Qt itself from Debian's source package (when no ready build is given) also needs these.
RV93_WINDOWS_QT_SOURCE_PACKAGES=(dpkg-dev patch)
RV93_WINDOWS_TEST_PACKAGES=(wine wine64 xvfb openbox xdotool wmctrl x11-utils imagemagick
    xclip python3 fonts-dejavu-core)
# The installer's test also reads the zip and the installer's tables.
RV93_WINDOWS_MSI_TEST_PACKAGES=(msitools unzip python3-pefile)
