# shellcheck shell=bash
# The Windows tests again under Debian 13's Wine (10), on the Windows build that .ci/windows.sh
# made on this machine under its own Wine (Debian 12's is 8): the same executables and zip, the
# same tests (.ci/windows-tests.sh), another Wine. Sourced by .ci/debian13.sh as a stage of its
# own, with its Debian 13 roots and helpers (step, inside, bind, fail).
# Nothing is built in the root: the clone is mounted at its own place inside the root that ran
# ./test.sh, so that the build's paths hold there, and Qt for Windows and the MinGW runtime, read
# only, under /opt/rv93-build-machine (not at their own places: Debian 13's Wine installs a
# DLL of its own into the MinGW folder). The tests install Debian 13's Wine.
label="Debian 13 ($release), the Windows tests under its Wine"
wine10_started=$SECONDS
windows_build="$src/build-windows"
if [ ! -f "$windows_build/win/tst_winapp.exe" ] || [ ! -f "$windows_build/RV93-windows-x64.zip" ] ||
    [ ! -s "$windows_build/mingw-runtime" ] || [ ! -f "$windows_build/qt-location" ]; then
    step "no Windows build of .ci/windows.sh here: scripts/windows-build.sh on this machine"
    "$src/scripts/windows-build.sh" "$windows_build" >"$work/windows-build.log" 2>&1 ||
        { tail -n 40 "$work/windows-build.log" >&2; fail "scripts/windows-build.sh"; }
fi
windows_qt=$(sed -n 's/^Qt for Windows: //p' "$windows_build/qt-location")
build_machine=/opt/rv93-build-machine
bind "$src" "$work/test$src"
while read -r dir; do
    [ -d "$dir" ] || fail "no $dir, which the Windows build uses"
    bind "$dir" "$work/test$build_machine$dir"
    mount -o remount,bind,ro "$work/test$build_machine$dir"
done < <(echo "$windows_qt"; cat "$windows_build/mingw-runtime")

step ".ci/windows-tests.sh under Debian 13's Wine"
inside "$work/test" "cd '$src' && RV93_BUILD_MACHINE=$build_machine \
    .ci/windows-tests.sh '$windows_build' '$windows_build/wine10'" ||
    fail "the Windows tests under Debian 13's Wine"
step "passed; the Windows tests under Debian 13's Wine took $((SECONDS - wine10_started)) s"
