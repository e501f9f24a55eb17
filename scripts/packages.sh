# Debian packages, by what needs them. Sourced by run.sh, test.sh, scripts/build-deb.sh and the
# CI scripts. Only names that Debian 12 and Debian 13 both have: no compiler or runtime version.
# qt6-wayland is what lets the program start on a Wayland session that has no XWayland.
RV93_BUILD_PACKAGES=(cmake ninja-build g++ dpkg-dev pkg-config qt6-base-dev libgl-dev libxcb1-dev
    libxkbcommon-dev fonts-dejavu-core qt6-wayland)
RV93_TEST_PACKAGES=(xvfb xauth openbox xdotool wmctrl x11-utils xclip imagemagick python3 valgrind
    binutils-mingw-w64-x86-64 desktop-file-utils appstream libbenchmark-dev clang libclang-rt-dev
    weston procps)
# The build scripts' tests make small git checkouts of their own.
RV93_TEST_PACKAGES+=(git)
# dpkg-buildflags (dpkg-dev, above) gives the hardening flags of every build.
# scripts/build-deb.sh needs dpkg-dev to read debian/control; apt-get build-dep installs the rest
# from its Build-Depends.
RV93_PACKAGE_PACKAGES=(dpkg-dev)
# Debian's checks of the packages built (CI): lintian, hardening-check (devscripts), diffoscope,
# autopkgtest.
RV93_PACKAGE_CHECK_PACKAGES=(lintian devscripts diffoscope-minimal autopkgtest)
# The desktop tests' other window managers (GNOME's and KDE's) and the font cache they build first;
# the start on mutter's own Wayland runs on a session bus of its own (dbus-run-session). kwin_x11
# draws its title bars with a decoration plugin it only recommends: without Breeze's it frames
# nothing, which no KDE desktop does.
RV93_TEST_PACKAGES+=(mutter kwin-x11 kwin-style-breeze fontconfig dbus-daemon)
# Where mutter has no X11 mode (49 on), the GNOME tests run in its Wayland session, with the
# program on the Xwayland it starts.
RV93_TEST_PACKAGES+=(xwayland)
# Scaled desktops and several monitors: xrdb and xrandr, and a settings daemon (XSETTINGS).
RV93_TEST_PACKAGES+=(x11-xserver-utils xsettingsd)
# The desktops' looks: GNOME's (Qt's gtk3 platform theme, its font, Adwaita dark) on both; KDE
# Plasma's only where plasma-integration and Breeze are built for Qt 6 (Debian 13 on, not 12),
# with its font and a session bus for a live change of colour scheme.
RV93_TEST_PACKAGES+=(qt6-gtk-platformtheme fonts-cantarell gnome-themes-extra)
[ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ] ||
    RV93_TEST_PACKAGES+=(plasma-integration kde-style-breeze fonts-noto-core dbus-daemon dbus-bin)

# The screen reader test: Orca on a private session bus with the accessibility bus on it, the
# setting that turns the screen reader on (stored by dconf), and the bindings the bus is read with.
RV93_TEST_PACKAGES+=(orca at-spi2-core python3-pyatspi dbus-daemon dconf-service
    dconf-gsettings-backend)

# Installs whichever of the given packages are missing; nothing is fetched when all are there.
rv93_ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Two builds started at once (a developer's and a test's) wait for each other's apt instead
    # of failing on its lock.
    local wait=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait[@]}" update -q
    # What the packages only recommend is not needed here (for kwin-x11 alone, most of a
    # Plasma desktop: about 2.8 GB); what is needed is named above.
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" install -y -q \
        --no-install-recommends "${missing[@]}"
}
