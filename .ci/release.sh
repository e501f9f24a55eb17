#!/usr/bin/env bash
# CI: the Debian release artifacts as Debian administrators take them.
#   - The Debian packages of this system (scripts/build-deb.sh, dpkg-buildpackage): lintian on
#     the source package, the .changes and the binary packages, hardening-check and the compile
#     flags (.ci/check-deb.sh); the package's own tests run by autopkgtest on the installed
#     package (.ci/autopkgtest.sh).
#   - Each package built twice from the same commit, the second time from a copy of the sources
#     in another folder, later, with another umask and time zone: the .deb and its -dbgsym must
#     be bit for bit the same (diffoscope names what differs). Prints the checksums of both.
# The Windows zip and installer have their own such checks where they are built, on Debian 13
# (.ci/windows-release.sh).
#
# usage: .ci/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
export DEBIAN_FRONTEND=noninteractive
source scripts/packages.sh
rv93_ensure_packages git python3 "${RV93_PACKAGE_PACKAGES[@]}" \
    "${RV93_PACKAGE_CHECK_PACKAGES[@]}"

started=$SECONDS
step() { echo "==== [release] $* (at $((SECONDS - started)) s)"; }
fail() {
    echo "FAIL [release]: $*" >&2
    exit 1
}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/rv93-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
epoch=$(git log -1 --format=%ct)
commit=$(git rev-parse HEAD)

step "the Debian packages, first build (from the sources here)"
scripts/build-deb.sh >"$work/deb-1.log" 2>&1 || { tail -n 40 "$work/deb-1.log"; fail "scripts/build-deb.sh"; }
deb1=$(ls build-deb/rv93_*.deb)
dbgsym1=$(ls build-deb/rv93-dbgsym_*.deb)
sed -n '/^ *[0-9]*  rv93/p' "$work/deb-1.log"
step "lintian, hardening-check, compile flags"
.ci/check-deb.sh "$deb1" build-deb || fail "the package $(basename "$deb1")"
step "autopkgtest (debian/tests) on the installed package, null runner"
.ci/autopkgtest.sh build-deb/rv93_*.changes >"$work/autopkgtest.log" 2>&1 ||
    { tail -n 60 "$work/autopkgtest.log"; fail "autopkgtest"; }
# The test's own lines and autopkgtest's verdict; apt's are in the log.
sed -n '/^\[[0-9:]*\] --- /,/^\[[0-9:]*\] \(PASS\|FAIL\) /p' "$work/autopkgtest.log"
tail -n 1 "$work/autopkgtest.log"

# The sources as a fresh clone has them, in another folder, with the time of the copy: no build
# folder comes along.
copy="$work/second-copy/rv93"
scripts/copy-sources.sh --touch "$copy" || fail "scripts/copy-sources.sh $copy"
# A copy has no .git: it is told the commit and its time, as .ci/debian13.sh tells its root.
second() { (umask 077 && cd "$copy" && env SOURCE_DATE_EPOCH="$epoch" RV93_COMMIT="$commit" TZ=Pacific/Auckland "$@"); }

step "the Debian packages, second build (in $copy, umask 077)"
second scripts/build-deb.sh >"$work/deb-2.log" 2>&1 || { tail -n 40 "$work/deb-2.log"; fail "second scripts/build-deb.sh"; }
deb2=$(ls "$copy"/build-deb/rv93_*.deb)
dbgsym2=$(ls "$copy"/build-deb/rv93-dbgsym_*.deb)

step "comparing the two builds"
different=0
for pair in "$deb1:$deb2" "$dbgsym1:$dbgsym2"; do
    first=${pair%%:*} again=${pair#*:}
    sha256sum "$first" "$again" | sed "s|$src/||; s|$work/||"
    if diffoscope "$first" "$again" >"$work/diffoscope.txt" 2>&1; then
        echo "identical: $(basename "$first") (diffoscope)"
    else
        head -n 200 "$work/diffoscope.txt"
        different=1
    fi
done
[ "$different" -eq 0 ] || fail "two builds of one commit differ (above)"
step "passed"
