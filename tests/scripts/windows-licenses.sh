#!/usr/bin/env bash
# The licence notices of the Windows zip name what the Qt DLLs were built from as the Qt install
# itself says (its SOURCE.txt and its Qt version), and the build stops when it cannot tell:
# no SOURCE.txt, one whose version is not the install's, one that names no Debian release.
# Where the Debian packages whose copyright files the notices carry are installed (the Windows
# build's), a whole install is also written out.
set -uo pipefail
script="$(dirname "$0")/../../scripts/windows-licenses.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# qt_install DIR QT_VERSION [SOURCE.txt's first line]: a Qt install as far as the script reads it.
qt_install() {
    mkdir -p "$1/lib/cmake/Qt6Core"
    echo "set(PACKAGE_VERSION \"$2\")" >"$1/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake"
    if [ $# -gt 2 ]; then
        { echo "$3"; echo "Debian's fixes applied:"; echo "  upstream_cve-2025-3512_fix_heap_buffer_overflow.diff"; } >"$1/SOURCE.txt"
    fi
}
stage() {
    mkdir -p "$1/platforms" "$1/styles"
    touch "$1/Qt6Core.dll" "$1/platforms/qwindows.dll" "$1/styles/qmodernwindowsstyle.dll"
}
good_line="qt6-base 6.8.2+dfsg-9+deb13u2 (Debian 13, source package qt6-base)"

# Each install the notices cannot be written from: the script fails and writes no notices.
while IFS='|' read -r name version line; do
    qt="$work/$name/qt" out="$work/$name/stage"
    stage "$out"
    if [ -n "$line" ]; then qt_install "$qt" "$version" "$line"; else qt_install "$qt" "$version"; fi
    if bash "$script" "$out" "$qt" >"$work/$name.log" 2>&1; then
        fail "$name: the notices were written"
    fi
    grep -q "cannot tell what the Qt DLLs were built from" "$work/$name.log" ||
        fail "$name: the failure does not say why: $(cat "$work/$name.log")"
    [ ! -e "$out/licenses" ] || fail "$name: a licenses folder was left"
done <<'CASES'
no SOURCE.txt|6.8.2|
another version than the install's|6.4.2|qt6-base 6.8.2+dfsg-9+deb13u2 (Debian 13, source package qt6-base)
no Debian release named|6.8.2|qt6-base 6.8.2+dfsg-9+deb13u2
CASES

# A DLL the notices know nothing of.
stage "$work/unknown/stage"
touch "$work/unknown/stage/Qt6Network.dll" "$work/unknown/stage/libssl-3-x64.dll"
qt_install "$work/unknown/qt" 6.8.2 "$good_line"
bash "$script" "$work/unknown/stage" "$work/unknown/qt" >/dev/null 2>&1 && fail "unknown DLL: the notices were written"

# A whole install, where the copyright files are at hand.
if [ -f /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright ] &&
    [ -f /usr/share/doc/mingw-w64-x86-64-dev/copyright ] && [ -f /usr/share/doc/qt6-base-dev/copyright ]; then
    stage "$work/good/stage"
    qt_install "$work/good/qt" 6.8.2 "$good_line"
    bash "$script" "$work/good/stage" "$work/good/qt" || fail "good: the script failed"
    sources="$work/good/stage/licenses/SOURCES.txt"
    grep -q "Qt 6.8.2 (qtbase)" "$sources" && grep -q "qt6-base 6.8.2+dfsg-9+deb13u2 of Debian 13" "$sources" &&
        grep -q "^        upstream_cve-2025-3512_fix_heap_buffer_overflow.diff$" "$sources" ||
        fail "good: SOURCES.txt does not name the install's Qt, source package and fix: $(head -n 14 "$sources")"
else
    echo "not run here: the whole install (no MinGW-w64 or Qt development packages for their copyright files)"
fi

[ "$failed" -eq 0 ] && echo "PASS: the notices come from the Qt install, and the build stops without them"
exit "$failed"
