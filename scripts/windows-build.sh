#!/usr/bin/env bash
# Cross-builds RV93 and its tests for 64-bit Windows with MinGW-w64 and packs the program into
# RV93-windows-x64.zip: RV93.exe, exactly the DLLs and plugins it loads, and their licences.
#   usage: scripts/windows-build.sh [BUILD_DIR]        (default: build-windows)
# Qt for Windows comes from, in this order: RV93_WINDOWS_QT (an install or a .tar.xz of one;
# "source" to skip the ready build), a ready build in ../shared/windows-qt/ beside the clone, or
# a build of Debian's own qt6-base source package made once per machine into the cache folder
# RV93_CACHE (default ~/.cache/rv93). RV93_JOBS caps the parallel jobs (default: all cores).
# RV93_WINDOWS_TARGETS names the targets to build (default: all, the tests too; "RV93" is what
# the zip and the installer need). Beside the zip it makes the installer RV93-x64.msi
# (scripts/windows-msi.sh). Both come out bit for bit the same from every build of one commit
# (scripts/reproducible.sh). Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
jobs=${RV93_JOBS:-$(nproc)}
cache=$(realpath -m "${RV93_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rv93}")
source "$root/scripts/packages.sh"
source "$root/scripts/windows-packages.sh"
source "$root/scripts/reproducible.sh"
source "$root/scripts/steps.sh"
source "$root/scripts/windows-qt-unpack.sh"
rv93_ensure_packages "${RV93_WINDOWS_BUILD_PACKAGES[@]}"
# SOURCE_DATE_EPOCH also becomes the time stamp the linker and strip write into the PE headers.
rv93_reproducible_env "$root"

mkdir -p "$build"
rv93_reproducible_build_dir "$build"
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_upstream=${qt_version%%+*}
# The cross build runs the host's moc, rcc and uic, so Qt for Windows is the host's version: Qt
# 6.8 (Debian 13) or later, whose UI Automation bridge passes announcements on to Windows screen
# readers. Debian 12's Qt 6.4 would build a program they do not hear, on a Qt without fixes.
if ! dpkg --compare-versions "$qt_upstream" ge 6.8; then
    echo "The Windows build needs Qt 6.8 or later on the host (Debian 13); this one has Qt" \
        "$qt_upstream. Build it on Debian 13, or in a Debian 13 root or container." >&2
    exit 1
fi

# Qt for Windows ------------------------------------------------------------------------------
qt=""
if [ -n "${RV93_WINDOWS_QT:-}" ] && [ "$RV93_WINDOWS_QT" != source ]; then
    case $RV93_WINDOWS_QT in
        *.tar.xz) qt=$(rv93_unpack_qt "$(realpath "$RV93_WINDOWS_QT")" "$cache") || exit 1 ;;
        *) qt=$(realpath "$RV93_WINDOWS_QT") ;;
    esac
else
    ready=""
    [ "${RV93_WINDOWS_QT:-}" = source ] ||
        ready=$(ls "$root"/../shared/windows-qt/qt6-mingw-"$qt_upstream".tar.xz 2>/dev/null | head -n 1 || true)
    if [ -n "$ready" ]; then
        qt=$(rv93_unpack_qt "$(realpath "$ready")" "$cache") || exit 1
    else
        qt="$cache/qt6-mingw-$qt_version"
        if [ ! -f "$qt/.complete" ]; then
            rv93_ensure_packages "${RV93_WINDOWS_QT_SOURCE_PACKAGES[@]}"
            echo "Building Qt $qt_version for Windows into $qt (once per machine)"
            start=$(date +%s)
            rm -rf "$qt"
            # Quiet for many minutes at a time: the step says every 30 s what it is compiling.
            rv93_step "building Qt $qt_version for Windows" env RV93_JOBS="$jobs" \
                "$root/scripts/windows-qt.sh" "$qt" "$cache/qt6-mingw-$qt_version.work"
            [ "$rv93_step_failed" -eq 0 ] || exit 1
            rm -rf "$cache/qt6-mingw-$qt_version.work"
            touch "$qt/.complete"
            echo "Qt for Windows built in $(( $(date +%s) - start )) s"
        fi
    fi
fi
[ -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "no Qt for Windows in $qt" >&2; exit 1; }
# The host's moc output is only understood by the same Qt.
qt_windows=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$qt/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake" 2>/dev/null || true)
[ "$qt_windows" = "$qt_upstream" ] ||
    { echo "Qt for Windows in $qt is Qt '${qt_windows:-unknown}', the host's Qt tools are $qt_upstream" >&2; exit 1; }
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

# The host's Qt tools run during the cross build; their CMake packages are in the host's
# multiarch library folder, which Qt itself names.
host_qt_cmake="$(qtpaths6 --query QT_INSTALL_LIBS)/cmake"
# The program and its tests for Windows ---------------------------------------------------------
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt/mingw.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_qt_cmake" \
    -DRV93_ICONMAKER="$build/host/rv93-iconmaker" -DRV93_BENCHMARKS=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > "$build/win-configure.log" 2>&1 ||
    { cat "$build/win-configure.log"; exit 1; }
targets=()
for target in ${RV93_WINDOWS_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build/win" -j "$jobs" "${targets[@]}"

# The zip: RV93.exe, the plugins Qt loads for it, and every DLL they import that Windows itself
# does not provide, found by walking the import tables ----------------------------------------
mingw_dirs=("$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    /usr/x86_64-w64-mingw32/lib)
# The tests load the runtime from there too, also where no MinGW is installed (.ci/windows-debian13.sh).
printf '%s\n' "${mingw_dirs[@]}" > "$build/mingw-runtime"
search=("$qt/bin" "${mingw_dirs[@]}")
stage="$build/zip/RV93"
rm -rf "$build/zip" && mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/win/RV93.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
# Qt 6.8's one Windows style plugin, with the windowsvista and windows11 styles.
style_plugin=qmodernwindowsstyle.dll
[ -f "$qt/plugins/styles/$style_plugin" ] ||
    { echo "no styles/$style_plugin in $qt: not a Qt 6.8 or later for Windows" >&2; exit 1; }
cp "$qt/plugins/styles/$style_plugin" "$stage/styles/"
declare -A seen=()
queue=("$stage/RV93.exe" "$stage/platforms/qwindows.dll" "$stage/styles/$style_plugin")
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
# The licences of the libraries it carries, beside the program.
"$root/scripts/windows-licenses.sh" "$stage" "$qt"
# Every entry with the last commit's time (zip keeps local time: TZ is UTC), in sorted order,
# without the extra fields that carry the owner and the exact times.
zip_file="$build/RV93-windows-x64.zip"
rm -f "$zip_file"
find "$build/zip/RV93" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$build/zip" && find RV93 | sort | zip -q -9 -X -@ "$zip_file")
echo "$zip_file: $(stat -c %s "$zip_file") bytes"
(cd "$build/zip" && find RV93 -type f | sort)

"$root/scripts/windows-msi.sh" "$stage" "$build/win/icons/rv93.ico" "$build/RV93-x64.msi"
