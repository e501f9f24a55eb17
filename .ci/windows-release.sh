#!/usr/bin/env bash
# CI: the Windows release artifacts as Windows administrators take them, where the Windows build
# runs (Debian 13, whose Qt tools are those of the Qt for Windows it ships).
#   - The zip and the MSI built twice from the same commit, the second time from a copy of the
#     sources in another folder, later, with another umask and time zone: both must be bit for
#     bit the same (scripts/compare-builds.py, which reads the zip's entries and the MSI's
#     tables). The second build makes only the program, which is all that ships.
#   - RV93.exe and every DLL of the zip keep ASLR, high-entropy addresses and NX.
#   - The MSI installed, started and removed under Wine (.ci/windows-msi.sh), then replaced by
#     the MSI of another commit of the same version (built a third time, for a commit made in
#     a throwaway clone), also in a folder of its own, and refused over a newer version; and,
#     given PREVIOUS.msi (an installer of an earlier build, .ci/windows-previous-msi.sh), it
#     replaces that one cleanly.
# The zip and the MSI are the ones .ci/windows.sh built in WINDOWS_BUILD_DIR (made here when
# missing). Prints the checksums of both builds of each.
#
# usage: .ci/windows-release.sh [WINDOWS_BUILD_DIR [PREVIOUS.msi]]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
windows=$(realpath -m "${1:-$src/build-windows}")
previous_msi=${2:+$(realpath "$2")}
export DEBIAN_FRONTEND=noninteractive
source scripts/packages.sh
source scripts/windows-packages.sh
rv93_ensure_packages git python3 "${RV93_WINDOWS_MSI_TEST_PACKAGES[@]}"

started=$SECONDS
step() { echo "==== [windows release] $* (at $((SECONDS - started)) s)"; }
fail() {
    echo "FAIL [windows release]: $*" >&2
    exit 1
}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/rv93-windows-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
# In a copy without .git (.ci/debian13.sh's root) the commit and its time come from outside.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
commit=${RV93_COMMIT:-$(git rev-parse HEAD)}

# The sources as a fresh clone has them, in another folder, with the time of the copy: no build
# folder comes along.
copy="$work/second-copy/rv93"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf - | tar -C "$copy" --touch -xf -
# A copy has no .git: it is told the commit and its time, as .ci/debian13.sh tells its root.
second() { (umask 077 && cd "$copy" && env SOURCE_DATE_EPOCH="$epoch" RV93_COMMIT="$commit" TZ=Pacific/Auckland "$@"); }

if [ ! -f "$windows/RV93-windows-x64.zip" ] || [ ! -f "$windows/RV93-x64.msi" ]; then
    step "the Windows zip and installer, first build (none in $windows)"
    scripts/windows-build.sh "$windows" >"$work/windows-1.log" 2>&1 ||
        { tail -n 40 "$work/windows-1.log"; fail "scripts/windows-build.sh"; }
fi
# With the Qt for Windows of the first build: the copy has no ready build beside it.
qt=$(sed -n 's/^Qt for Windows: //p' "$windows/qt-location")
step "the Windows zip and installer, second build (the program only, in $copy, umask 077)"
second env RV93_WINDOWS_TARGETS=RV93 RV93_WINDOWS_QT="$qt" scripts/windows-build.sh \
    >"$work/windows-2.log" 2>&1 ||
    { tail -n 40 "$work/windows-2.log"; fail "second scripts/windows-build.sh"; }

step "comparing the two builds"
different=0
for pair in "$windows/RV93-windows-x64.zip:$copy/build-windows/RV93-windows-x64.zip" \
    "$windows/RV93-x64.msi:$copy/build-windows/RV93-x64.msi"; do
    first=${pair%%:*} again=${pair#*:}
    sha256sum "$first" "$again" | sed "s|$src/||; s|$work/||"
    scripts/compare-builds.py "$first" "$again" || different=1
done
[ "$different" -eq 0 ] || fail "two builds of one commit differ (above)"

step "ASLR, high-entropy addresses and NX of RV93.exe and its DLLs"
python3 - "$windows/RV93-windows-x64.zip" <<'PY' || fail "a Windows executable lacks ASLR, high-entropy VA or NX"
import struct, sys, zipfile
wanted = {0x20: "HIGH_ENTROPY_VA", 0x40: "DYNAMIC_BASE", 0x100: "NX_COMPAT"}
bad, count = [], 0
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if not name.lower().endswith((".exe", ".dll")):
            continue
        data = z.read(name)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            bad.append(f"{name}: not a 64-bit image")
            continue
        flags = struct.unpack_from("<H", data, optional + 70)[0]
        missing = [v for k, v in wanted.items() if not flags & k]
        count += 1
        if missing:
            bad.append(f"{name}: no {', '.join(missing)}")
print(f"{count} executables and DLLs, each with {', '.join(wanted.values())}")
if bad:
    print("\n".join(bad))
    sys.exit(1)
PY

step "the installer of another commit of the same version, and of a newer version (in $copy)"
# A commit of the same sources, made now in a throwaway clone: the copy is built as that commit.
git clone -q --no-checkout "$src" "$work/clone"
other_epoch=$(date +%s)
other_commit=$(cd "$work/clone" && env GIT_AUTHOR_NAME=CI GIT_AUTHOR_EMAIL=ci@rv93.invalid \
    GIT_COMMITTER_NAME=CI GIT_COMMITTER_EMAIL=ci@rv93.invalid GIT_AUTHOR_DATE="@$other_epoch" \
    GIT_COMMITTER_DATE="@$other_epoch" git commit-tree -p HEAD -m "The same version again" "HEAD^{tree}")
second env SOURCE_DATE_EPOCH="$other_epoch" RV93_COMMIT="$other_commit" RV93_WINDOWS_TARGETS=RV93 \
    RV93_WINDOWS_QT="$qt" scripts/windows-build.sh >"$work/windows-3.log" 2>&1 ||
    { tail -n 40 "$work/windows-3.log"; fail "third scripts/windows-build.sh"; }
# Its files as the next major version.
perl -i -pe 's/^project\(RV93 VERSION \K(\d+)[\d.]*/($1 + 1) . ".0"/e' "$copy/CMakeLists.txt"
second env SOURCE_DATE_EPOCH="$other_epoch" RV93_COMMIT="$other_commit" scripts/windows-msi.sh \
    build-windows/zip/RV93 build-windows/win/icons/rv93.ico "$work/RV93-newer.msi" >>"$work/windows-3.log" 2>&1 ||
    { tail -n 40 "$work/windows-3.log"; fail "the newer version's scripts/windows-msi.sh"; }

step "the installer under Wine"
.ci/windows-msi.sh "$windows/RV93-x64.msi" "$windows/RV93-windows-x64.zip" \
    "$copy/build-windows/RV93-x64.msi" "$copy/build-windows/RV93-windows-x64.zip" "$work/RV93-newer.msi" \
    ${previous_msi:+"$previous_msi"} ||
    fail "the installer under Wine"
step "passed"
