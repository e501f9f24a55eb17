#!/usr/bin/env bash
# Cross-builds Qt's base module for 64-bit Windows with MinGW-w64 from Debian's own source
# package of the Qt the host has, so that the host's moc, rcc and uic match it: the upstream
# tarball with Debian's fixes from later Qt releases applied.
#   usage: windows-qt.sh PREFIX [WORKDIR]
# PREFIX receives the install (bin/*.dll, plugins/, lib/cmake/) and mingw.cmake, the tool chain
# it was built with. Needs root for apt-get; the system's apt set-up is left as it is.
set -euo pipefail
prefix=$(realpath -m "$1")
work=$(realpath -m "${2:-$prefix.work}")
jobs=${RV93_JOBS:-$(nproc)}
export DEBIAN_FRONTEND=noninteractive
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)

# The source list is the system's own, turned into deb-src in a private list: no host is named
# here, and the system's sources stay untouched.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts"
: > "$apt_dir/src.list"
rm -f "$apt_dir/parts/"*
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/src.list"
fi
n=0
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*$/Types: deb-src/' "$f" > "$apt_dir/parts/src$n.sources"
    n=$((n + 1))
done
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$apt_dir/src.list"
done
apt_src=(-o Dir::Etc::SourceList="$apt_dir/src.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists")
apt-get "${apt_src[@]}" update -q > "$work/apt-update.log" 2>&1 ||
    { tail -n 20 "$work/apt-update.log"; exit 1; }
src=$(ls -d "$work"/qtbase-everywhere-src-* 2>/dev/null | head -n 1 || true)
if [ -z "$src" ]; then
    (cd "$work" && apt-get "${apt_src[@]}" source --download-only "qt6-base=$version") \
        > "$work/apt-source.log" 2>&1 || { tail -n 20 "$work/apt-source.log"; exit 1; }
    tar -C "$work" -xf "$work"/qt6-base_*.orig.tar.xz
    src=$(ls -d "$work"/qtbase-everywhere-src-* | head -n 1)
    # Debian's fixes taken from later Qt releases (its security fixes among them), in the order
    # of its series; its patches for Debian's own packaging are left out.
    rm -rf "$work/debian-patches" && mkdir -p "$work/debian-patches"
    tar -C "$work/debian-patches" -xf "$work"/qt6-base_*.debian.tar.xz
    : > "$work/applied-patches.txt"
    while read -r patch _; do
        case $patch in upstream_*|cve-*|CVE-*) ;; *) continue ;; esac
        patch -d "$src" -p1 --forward --batch -s < "$work/debian-patches/debian/patches/$patch" ||
            { echo "Debian's $patch does not apply" >&2; rm -rf "$src"; exit 1; }
        echo "$patch" >> "$work/applied-patches.txt"
    done < <(grep -vE '^[[:space:]]*(#|$)' "$work/debian-patches/debian/patches/series")
    echo "applied $(wc -l < "$work/applied-patches.txt") of Debian's fixes from later Qt releases"
fi

cat > "$work/mingw.cmake" <<'TC'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
# The host's Qt tools run during the cross build; their CMake packages are in the host's
# multiarch library folder, which Qt itself names.
host_qt_cmake="$(qtpaths6 --query QT_INSTALL_LIBS)/cmake"
# Qt's Windows platform plugin does not compile without OpenGL (dynamic OpenGL needs no
# GL library at build time); Debian's source leaves out the Wintab header, so no tablet input.
cmake -G Ninja -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_qt_cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_glib=OFF \
    -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON -DINPUT_opengl=desktop -DFEATURE_testlib=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF > "$work/configure.log" 2>&1 ||
    { tail -n 30 "$work/configure.log"; exit 1; }
cmake --build "$work/build" --parallel "$jobs" > "$work/build.log" 2>&1 ||
    { grep -E 'error|FAILED' "$work/build.log" | head -n 20; exit 1; }
cmake --install "$work/build" > "$work/install.log" 2>&1
cp "$work/mingw.cmake" "$prefix/mingw.cmake"
# What it was built from, for the licence notices of a program that ships it
# (scripts/windows-licenses.sh reads it).
{ echo "qt6-base $version (Debian $(. /etc/os-release && echo "$VERSION_ID"), source package qt6-base)"
  echo "Debian's fixes applied:"; sed 's/^/  /' "$work/applied-patches.txt"; } > "$prefix/SOURCE.txt"
echo "Qt $version for Windows (MinGW-w64) built into $prefix"
