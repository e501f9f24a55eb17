#!/usr/bin/env bash
# CI: the package's own tests (debian/tests) on the installed package, run by autopkgtest with
# its null runner: on this machine, or inside the root that CI runs it in. autopkgtest installs
# the package from the upload and the tests' dependencies with apt; the package is purged again
# at the end, so that nothing of it outlives the check (the tests' dependencies stay).
#
# usage: .ci/autopkgtest.sh PACKAGE.changes      (as dpkg-buildpackage made it: the source package
#                                                 and the binary packages beside it)
set -euo pipefail
changes=$(realpath "${1:?usage: .ci/autopkgtest.sh PACKAGE.changes}")
source "$(dirname "$0")/../scripts/packages.sh"
rv93_ensure_packages autopkgtest
results=$(mktemp -d "${TMPDIR:-/tmp}/rv93-autopkgtest.XXXXXX")
purge() {
    if dpkg-query -W -f='${Status}' rv93 2>/dev/null | grep -q installed; then
        apt-get -o DPkg::Lock::Timeout=600 purge -y -q rv93 >"$results/purge.log" 2>&1 ||
            cat "$results/purge.log" >&2
    fi
    rm -rf "$results"
}
trap purge EXIT
status=0
autopkgtest --output-dir "$results/out" "$changes" -- null || status=$?
echo "== autopkgtest's summary"
cat "$results/out/summary" 2>/dev/null || true
# 0: every test passed; anything else (a skipped test, 2, included) is a failure here.
[ "$status" -eq 0 ] || { echo "FAIL: autopkgtest $(basename "$changes"): status $status" >&2; exit 1; }
echo "PASS: autopkgtest $(basename "$changes")"
