#!/usr/bin/env bash
# Cross-builds RV93 and its tests for 64-bit Windows with MinGW-w64 and packs the program into
# RV93-windows-x64.zip: RV93.exe and exactly the DLLs and plugins it loads.
#   usage: scripts/windows-build.sh [BUILD_DIR]        (default: build-windows)
# Qt for Windows comes from, in this order: RV93_WINDOWS_QT (an install or a .tar.xz of one;
# "source" to skip the ready build), a ready build in ../shared/windows-qt/ beside the clone, or
# a build of Debian's own qt6-base source package made once per machine into the cache folder
# RV93_CACHE (default ~/.cache/rv93). RV93_JOBS caps the parallel jobs (default: all cores).
# Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
jobs=${RV93_JOBS:-$(nproc)}
cache=$(realpath -m "${RV93_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rv93}")
source "$root/scripts/packages.sh"
source "$root/scripts/windows-packages.sh"
rv93_ensure_packages "${RV93_WINDOWS_BUILD_PACKAGES[@]}"

mkdir -p "$build"
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_upstream=${qt_version%%+*}

# Qt for Windows ------------------------------------------------------------------------------
unpack_qt() { # tarball -> prints the install folder inside the cache
    local tarball=$1 stamp dir
    stamp=$(stat -c '%s-%Y' "$tarball")
    dir="$cache/qt6-mingw-from-$(basename "$tarball" .tar.xz)-$stamp"
    if [ ! -f "$dir/.complete" ]; then
        rm -rf "$dir" && mkdir -p "$dir"
        tar -xf "$tarball" -C "$dir"
        touch "$dir/.complete"
    fi
    echo "$dir/qt6-mingw"
}
qt=""
if [ -n "${RV93_WINDOWS_QT:-}" ] && [ "$RV93_WINDOWS_QT" != source ]; then
    case $RV93_WINDOWS_QT in
        *.tar.xz) qt=$(unpack_qt "$(realpath "$RV93_WINDOWS_QT")") ;;
        *) qt=$(realpath "$RV93_WINDOWS_QT") ;;
    esac
else
    ready=""
    [ "${RV93_WINDOWS_QT:-}" = source ] ||
        ready=$(ls "$root"/../shared/windows-qt/qt6-mingw-"$qt_upstream".tar.xz 2>/dev/null | head -n 1 || true)
    if [ -n "$ready" ]; then
        qt=$(unpack_qt "$(realpath "$ready")")
    else
        qt="$cache/qt6-mingw-$qt_version"
        if [ ! -f "$qt/.complete" ]; then
            rv93_ensure_packages "${RV93_WINDOWS_QT_SOURCE_PACKAGES[@]}"
            echo "Building Qt $qt_version for Windows into $qt (once per machine)"
            start=$(date +%s)
            rm -rf "$qt"
            RV93_JOBS=$jobs "$root/scripts/windows-qt.sh" "$qt" "$cache/qt6-mingw-$qt_version.work"
            rm -rf "$cache/qt6-mingw-$qt_version.work"
            touch "$qt/.complete"
            echo "Qt for Windows built in $(( $(date +%s) - start )) s"
        fi
    fi
fi
[ -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "no Qt for Windows in $qt" >&2; exit 1; }
# CMake keeps the tool chain a build folder was first configured with: another Qt needs a new one.
if [ -f "$build/qt-location" ] && [ "$(cat "$build/qt-location")" != "Qt for Windows: $qt" ]; then
    rm -rf "$build/win"
fi
echo "Qt for Windows: $qt" | tee "$build/qt-location"

# The icon is drawn by a host tool, which a cross build cannot make for itself ----------------
cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DRV93_BENCHMARKS=OFF > "$build/host.log" 2>&1 || { cat "$build/host.log"; exit 1; }
cmake --build "$build/host" --target rv93-iconmaker -j "$jobs" >> "$build/host.log" 2>&1 ||
    { cat "$build/host.log"; exit 1; }

# The program and its tests for Windows ---------------------------------------------------------
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt/mingw.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DRV93_ICONMAKER="$build/host/rv93-iconmaker" -DRV93_BENCHMARKS=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > "$build/win-configure.log" 2>&1 ||
    { cat "$build/win-configure.log"; exit 1; }
cmake --build "$build/win" -j "$jobs"

# The zip: RV93.exe, the plugins Qt loads for it, and every DLL they import that Windows itself
# does not provide, found by walking the import tables ----------------------------------------
mingw_dirs=("$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    /usr/x86_64-w64-mingw32/lib)
search=("$qt/bin" "${mingw_dirs[@]}")
stage="$build/zip/RV93"
rm -rf "$build/zip" && mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/win/RV93.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
declare -A seen=()
queue=("$stage/RV93.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll")
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        key=${dll,,}
        [ -n "${seen[$key]:-}" ] && continue
        seen[$key]=1
        for dir in "${search[@]}"; do
            found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)
            if [ -n "$found" ]; then
                cp "$found" "$stage/"
                queue+=("$stage/$(basename "$found")")
                break
            fi
        done
        # Not found in Qt or the MinGW runtime: a DLL of Windows itself (KERNEL32, USER32...).
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.dll "$stage"/*/*.dll "$stage/RV93.exe"
zip_file="$build/RV93-windows-x64.zip"
rm -f "$zip_file"
(cd "$build/zip" && zip -q -9 -r "$zip_file" RV93)
echo "$zip_file: $(stat -c %s "$zip_file") bytes"
(cd "$build/zip" && find RV93 -type f | sort)
