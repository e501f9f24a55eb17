#!/usr/bin/env bash
# CI: the installer of the last build made with Qt 6.4, for the test that today's installer
# replaces it cleanly (.ci/windows-release.sh, .ci/windows-msi.sh). That build's Qt tools are
# Debian 12's, so this runs on Debian 12: the sources of the commit before the Windows build
# moved to Qt 6.8 (found in the history as the last one whose scripts/windows-build.sh packed
# qwindowsvistastyle.dll), as that commit built them, the program alone.
#   usage: .ci/windows-previous-msi.sh [OUT_DIR]     (default: build-windows-previous)
# Writes OUT_DIR/RV93-x64.msi and OUT_DIR/commit. Qt 6.4 for Windows comes from
# ../shared/windows-qt/qt6-mingw-6.4.2.tar.xz beside the clone if there, else that commit's
# scripts build it from Debian's source package (RV93_CACHE, once per machine).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$(realpath -m "${1:-$src/build-windows-previous}")
export DEBIAN_FRONTEND=noninteractive
moved=$(git log --format=%H -1 -S'qwindowsvistastyle.dll' -- scripts/windows-build.sh)
[ -n "$moved" ] || { echo "no commit in the history moved the Windows build off Qt 6.4" >&2; exit 1; }
commit=$(git rev-parse "$moved^1")
if [ -f "$out/RV93-x64.msi" ] && [ "$(cat "$out/commit" 2>/dev/null)" = "$commit" ]; then
    echo "the installer of $commit is there: $out/RV93-x64.msi"
    exit 0
fi
rm -rf "$out" && mkdir -p "$out/src"
git archive "$commit" | tar -x -C "$out/src"
ready=$(realpath -m "$src/../shared/windows-qt/qt6-mingw-6.4.2.tar.xz")
[ -f "$ready" ] || ready=""
started=$SECONDS
(cd "$out/src" && env SOURCE_DATE_EPOCH="$(git -C "$src" log -1 --format=%ct "$commit")" \
    RV93_COMMIT="$commit" RV93_WINDOWS_TARGETS=RV93 ${ready:+RV93_WINDOWS_QT="$ready"} \
    scripts/windows-build.sh "$out/build") >"$out/build.log" 2>&1 ||
    { tail -n 40 "$out/build.log"; exit 1; }
cp "$out/build/RV93-x64.msi" "$out/RV93-x64.msi"
echo "$commit" >"$out/commit"
rm -rf "$out/src" "$out/build"
echo "the installer of $commit (Qt 6.4) built in $((SECONDS - started)) s: $out/RV93-x64.msi"
