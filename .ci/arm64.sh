# shellcheck shell=bash
# Debian arm64, cross-built and run under emulation. Sourced by .ci/debian13.sh as a stage of
# its own, with its Debian 13 roots and helpers (step, inside, enter, fail):
#   - in the root that ran ./test.sh, .ci/arm64-tests.sh cross-builds the package with
#     scripts/build-deb-arm64.sh and runs the tests under qemu-user (Debian 13's runs Qt's child
#     processes; Debian 12's does not);
#   - the package then goes into an untouched copy of the minimal root, with arm64 added to
#     dpkg's architectures: apt installs it and the arm64 libraries its dependencies name, and
#     .ci/check-package.sh starts it under qemu-user on an X server with openbox and purges it.
# Nothing is registered with the kernel's binfmt_misc: the emulator is named where it is used.
# apt and dpkg run natively throughout (an arm64 root would run them emulated, for minutes).
label="Debian 13 arm64 ($release, cross-built, under qemu-user)"
arm64_started=$SECONDS

step "cross-building, and the tests under qemu-user (.ci/arm64-tests.sh)"
inside "$work/test" 'cd /root/rv93 && .ci/arm64-tests.sh build-arm64' || fail ".ci/arm64-tests.sh"

package=$(cd "$work/test/root/rv93/build-arm64" && ls rv93_*_arm64.deb)
step "lintian and hardening-check of $package"
inside "$work/test" "cd /root/rv93 && $lintian_suppress .ci/check-deb.sh build-arm64/$package build-arm64" ||
    fail "the checks of $package"
cp "$work/test/root/rv93/build-arm64/$package" "$work/arm64/root/"
mkdir -p "$work/arm64/root/rv93/.ci" "$work/arm64/root/rv93/tests/support"
cp "$src/.ci/check-package.sh" "$work/arm64/root/rv93/.ci/"
cp "$src/tests/support/desktop.sh" "$work/arm64/root/rv93/tests/support/"
# A static program with no package behind it, so that the root gets nothing else of it.
cp "$work/test/usr/bin/qemu-aarch64" "$work/arm64/usr/local/bin/"
ls -l "$work/arm64/root/$package"

enter "$work/arm64"
step "installing, starting under qemu-user and removing $package"
inside "$work/arm64" "dpkg --add-architecture arm64 &&
    RV93_EMULATOR=qemu-aarch64 /root/rv93/.ci/check-package.sh /root/$package" ||
    fail "the package $package"
step "passed; the arm64 step took $((SECONDS - arm64_started)) s"
