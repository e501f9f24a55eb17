# shellcheck shell=bash
# The Windows build, where its Qt tools are those of the Qt for Windows it ships (Qt 6.8): in the
# Debian 13 root that ran ./test.sh, .ci/windows.sh builds the zip, the installer and the tests
# for Windows and runs the tests under Debian 13's Wine (10); .ci/windows-release.sh checks that
# the zip and the installer come out bit for bit the same and tries the installer under that
# Wine, over the last Qt 6.4 build's installer too when .ci/windows-previous-msi.sh made it;
# then this system's Wine (Debian 12's, 8) runs the same tests on the same build.
# Sourced by .ci/debian13.sh as a stage of its own, with its roots and helpers (step, inside,
# bind, fail). The clone is mounted at its own place inside the root, so that the build's paths
# hold on this system too, and the ready Qt builds beside it (../shared/windows-qt), read only.
# Every part runs even when an earlier one failed (but the tests need the build); the stage
# fails if any did.
label="Debian 13 ($release), the Windows build"
windows_started=$SECONDS
bind "$src" "$work/test$src"
# At the path the build looks for it, beside the clone (which may be a link to elsewhere).
ready_qt="$(dirname "$src")/shared/windows-qt"
if [ -d "$ready_qt" ]; then
    bind "$ready_qt" "$work/test$ready_qt"
    mount -o remount,bind,ro "$work/test$ready_qt"
fi
windows_build="$src/build-windows"
windows_env="RV93_COMMIT=$(git -C "$src" rev-parse HEAD)"
windows_failed=()

step ".ci/windows.sh: the Windows build, its tests under Debian 13's Wine"
inside "$work/test" "cd '$src' && $windows_env .ci/windows.sh '$windows_build'" ||
    windows_failed+=("the Windows build or its tests under Wine 10")
if [ -f "$windows_build/RV93-x64.msi" ]; then
    previous_msi="$src/build-windows-previous/RV93-x64.msi"
    [ -f "$previous_msi" ] || { step "no earlier Qt 6.4 installer to replace (.ci/windows-previous-msi.sh)"; previous_msi=""; }
    step ".ci/windows-release.sh: two builds compared, the installer under Debian 13's Wine"
    inside "$work/test" "cd '$src' && $windows_env .ci/windows-release.sh '$windows_build' $previous_msi" ||
        windows_failed+=("the Windows release checks")

    # The build's Qt and MinGW runtime are in the root: the tests find them under it.
    step ".ci/windows-tests.sh under this system's Wine ($(wine --version 2>/dev/null || echo none))"
    RV93_BUILD_MACHINE="$work/test" "$src/.ci/windows-tests.sh" "$windows_build" "$windows_build/wine8" ||
        windows_failed+=("the Windows tests under this system's Wine")
fi
[ ${#windows_failed[@]} -eq 0 ] || fail "$(IFS=';'; echo "${windows_failed[*]}")"
step "passed; the Windows build and its checks took $((SECONDS - windows_started)) s"
