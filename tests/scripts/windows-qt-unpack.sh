#!/usr/bin/env bash
# The unpacking of a ready Qt for Windows: a tarball that does not unpack whole leaves nothing
# in the cache that a later build would take for a complete Qt, and a complete one is unpacked
# once.
set -uo pipefail
source "$(dirname "$0")/../../scripts/windows-qt-unpack.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A Qt install folder, incompressible so that a cut archive stops in the middle of it.
mkdir -p "$work/src/qt6-mingw/bin" "$work/src/qt6-mingw/lib"
head -c 300000 /dev/urandom >"$work/src/qt6-mingw/bin/Qt6Core.dll"
head -c 300000 /dev/urandom >"$work/src/qt6-mingw/lib/libQt6Core.a"
tar -cJf "$work/good.tar.xz" -C "$work/src" qt6-mingw
head -c 200000 "$work/good.tar.xz" >"$work/cut.tar.xz"
echo "not an archive" >"$work/junk.tar.xz"

# Each broken tarball: the call fails, prints no folder and leaves the cache empty.
for broken in junk cut; do
    cache="$work/cache-$broken"
    mkdir -p "$cache"
    if out=$(rv93_unpack_qt "$work/$broken.tar.xz" "$cache" 2>/dev/null); then
        fail "$broken: unpacking succeeded"
    fi
    [ -z "$out" ] || fail "$broken: printed '$out'"
    left=$(find "$cache" -mindepth 1 | head -n 3)
    [ -z "$left" ] || fail "$broken: left in the cache: $left"
    # A second try fails again rather than taking what the first left.
    rv93_unpack_qt "$work/$broken.tar.xz" "$cache" >/dev/null 2>&1 &&
        fail "$broken: the second try succeeded"
done

# The whole tarball: its folder, marked complete, and the next call takes it as it is.
cache="$work/cache-good"
out=$(rv93_unpack_qt "$work/good.tar.xz" "$cache") || fail "good: unpacking failed"
cmp -s "$out/bin/Qt6Core.dll" "$work/src/qt6-mingw/bin/Qt6Core.dll" ||
    fail "good: '$out' does not hold the unpacked Qt"
[ -f "$(dirname "$out")/.complete" ] || fail "good: the folder is not marked complete"
touch "$out/kept"
again=$(rv93_unpack_qt "$work/good.tar.xz" "$cache") || fail "good: the second call failed"
[ "$again" = "$out" ] && [ -f "$again/kept" ] || fail "good: unpacked again into '$again'"
# Another tarball by the same name (another size) goes into a folder of its own.
tar -cJf "$work/good.tar.xz" -C "$work/src" qt6-mingw/bin
other=$(rv93_unpack_qt "$work/good.tar.xz" "$cache") || fail "good: the new tarball failed"
[ "$other" != "$out" ] && [ ! -e "$other/lib" ] || fail "good: the new tarball reused '$out'"

[ "$failed" -eq 0 ] && echo "PASS: a broken tarball leaves no folder; a whole one is unpacked once"
exit "$failed"
