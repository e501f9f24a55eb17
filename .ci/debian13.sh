#!/usr/bin/env bash
# CI: the README's test command again on a fresh Debian 13, then the Debian packages built there,
# checked by lintian and hardening-check, installed, started on an X server with a window
# manager and removed, and tested by autopkgtest (debian/tests); then the Windows build, its
# tests and release checks (.ci/windows-debian13.sh) and the arm64 build (.ci/arm64.sh).
#
# A minimal Debian 13 root (debootstrap --variant=minbase, .ci/debian-root.sh) gets nothing but
# the sources; it runs ./test.sh as a new machine would, so the packages it has are the ones that
# command installs. The package is installed into a second, untouched root, so that its
# dependencies alone have to bring everything it needs. The archive is the one the system's own
# apt sources name.
#
# Downloads are kept in $RV93_CI_CACHE (default /var/cache/rv93-ci): the roots themselves are
# made anew on every run.
#
# Once the roots are made, every stage runs even when an earlier one failed (a failed ./test.sh
# does not hide what Wine 10 and arm64 say), each says PASS or FAIL, and the last line is the
# verdict over all of them, "N passed, N failed", as in .ci/run (scripts/steps.sh). A stage is a
# function that rv93_step runs in a subshell of its own: its `fail` ends that stage alone.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
release=trixie
label="Debian 13 ($release)"
cache=${RV93_CI_CACHE:-/var/cache/rv93-ci}

source "$src/.ci/debian-root.sh"
rv93_make_root
cp -a "$work/fresh" "$work/test"
cp -a "$work/fresh" "$work/arm64"    # untouched, for the arm64 package (.ci/arm64.sh)
rv93_copy_sources "$work/test"

enter "$work/test"
rv93_step "./test.sh [$label]" rv93_stage_tests

stage_package() {
step "scripts/build-deb.sh"
inside "$work/test" 'cd /root/rv93 && scripts/build-deb.sh' || fail "scripts/build-deb.sh"
}
rv93_step "scripts/build-deb.sh [$label]" stage_package

# Debian 13's AppStream (1.0) also wants a homepage in the metadata, and the project has no web
# site yet: lintian reports that as appstream-metadata-validation-failed, and Debian 12's
# lintian, which checks the rest, knows no such tag for an override in the package to name.
# Set here, outside the stages, which run in subshells of their own: the arm64 stage needs it
# too.
lintian_suppress=RV93_LINTIAN_SUPPRESS=appstream-metadata-validation-failed
stage_package_checks() {
package=$(cd "$work/test/root/rv93/build-deb" && ls rv93_*_amd64.deb) || fail "no package was built"
step "lintian and hardening-check of $package"
inside "$work/test" "cd /root/rv93 && $lintian_suppress .ci/check-deb.sh build-deb/$package build-deb" ||
    fail "the checks of $package"
cp "$work/test/root/rv93/build-deb/$package" "$work/fresh/root/"
# The whole upload, for autopkgtest: the source package holds the tests.
mkdir -p "$work/fresh/root/upload"
cp "$work/test/root/rv93/build-deb/"rv93{_,-dbgsym_}* "$work/fresh/root/upload/"
# The checks and the helpers they source, in the places they have in the sources.
mkdir -p "$work/fresh/root/rv93/.ci" "$work/fresh/root/rv93/tests/support" "$work/fresh/root/rv93/scripts"
cp "$src/.ci/check-package.sh" "$src/.ci/autopkgtest.sh" "$work/fresh/root/rv93/.ci/"
cp "$src/tests/support/desktop.sh" "$work/fresh/root/rv93/tests/support/"
cp "$src/scripts/packages.sh" "$work/fresh/root/rv93/scripts/"
ls -l "$work/fresh/root/$package"
}
rv93_step "lintian and hardening-check of the package [$label]" stage_package_checks

enter "$work/fresh"
stage_package_install() {
package=$(cd "$work/fresh/root" && ls rv93_*_amd64.deb) || fail "no package to install"
step "installing, starting and removing $package"
inside "$work/fresh" "/root/rv93/.ci/check-package.sh /root/$package" || fail "the package $package"
step "autopkgtest (debian/tests) on the installed package, null runner"
inside "$work/fresh" "/root/rv93/.ci/autopkgtest.sh /root/upload/rv93_*_amd64.changes" ||
    fail "autopkgtest of $package"
step "passed"
}
rv93_step "installing, starting and removing the package [$label]" stage_package_install

# The Windows build on Qt 6.8, its tests under Wine 10 and Wine 8, the zip and the installer.
stage_windows() { source "$src/.ci/windows-debian13.sh"; }
rv93_step "the Windows build: tests under Wine 10 and 8, zip and installer [$label]" stage_windows

# Debian arm64 in the same roots: cross-built, tested under emulation, packaged.
stage_arm64() { source "$src/.ci/arm64.sh"; }
rv93_step "arm64: cross-built, tested under qemu-user, packaged [$label]" stage_arm64
rv93_verdict
