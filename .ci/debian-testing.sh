#!/usr/bin/env bash
# CI: the README's test command again on a fresh Debian testing, the release being made next,
# with its newer compiler, Qt and desktops; then the Debian packages built there and checked by
# lintian and hardening-check (.ci/check-deb.sh).
#
# A minimal root of the suite "testing" (debootstrap --variant=minbase, .ci/debian-root.sh), so
# that the stage moves on to each next release by itself, gets nothing but the sources and runs
# ./test.sh as a new machine would. The archive is the one the system's own apt sources name.
# Downloads are kept in $RV93_CI_CACHE (default /var/cache/rv93-ci).
#
# Every stage runs even when an earlier one failed, each says PASS or FAIL, and the last line is
# the verdict over all of them, "N passed, N failed", as in .ci/run (scripts/steps.sh).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
release=testing
label="Debian testing"
cache=${RV93_CI_CACHE:-/var/cache/rv93-ci}

source "$src/.ci/debian-root.sh"
rv93_make_root
codename=$(. "$work/fresh/etc/os-release" && echo "${VERSION_CODENAME:-}")
label="Debian testing${codename:+ ($codename)}"
# An archive kept as a snapshot serves testing's Release file past its Valid-Until date (testing
# is signed for a week at a time), and apt refuses such a file. Only in this root: here the
# archive is whatever the host's apt sources name, and the host trusts it already.
echo 'Acquire::Check-Valid-Until "false";' >"$work/fresh/etc/apt/apt.conf.d/99rv93-valid-until"
mv "$work/fresh" "$work/test"
rv93_copy_sources "$work/test"

enter "$work/test"
rv93_step "./test.sh [$label]" rv93_stage_tests

stage_package() {
step "scripts/build-deb.sh"
inside "$work/test" 'cd /root/rv93 && scripts/build-deb.sh' || fail "scripts/build-deb.sh"
package=$(cd "$work/test/root/rv93/build-deb" && ls rv93_*_amd64.deb) || fail "no package was built"
step "lintian and hardening-check of $package"
# The tag left out as on Debian 13 (.ci/debian13.sh): AppStream from 1.0 on wants the metadata
# to name a homepage, and the project has no web site yet.
inside "$work/test" "cd /root/rv93 && RV93_LINTIAN_SUPPRESS=appstream-metadata-validation-failed" \
    ".ci/check-deb.sh build-deb/$package build-deb" || fail "the checks of $package"
}
rv93_step "scripts/build-deb.sh, lintian and hardening-check [$label]" stage_package
rv93_verdict
