#!/bin/bash
# Run inside a fresh Debian root by .ci/debian13.sh: installs the given rv93 package with apt,
# starts the installed /usr/bin/RV93 on an X server with a window manager until its three
# windows are up, closes it, removes the package and checks that nothing of it is left.
#
# usage: check-package.sh /path/to/rv93_<version>_<arch>.deb
# A package of a foreign architecture (dpkg --add-architecture) runs through the emulator that
# RV93_EMULATOR names, a command prefix such as qemu-aarch64.
set -euo pipefail
package=${1:?usage: check-package.sh PACKAGE.deb}
read -r -a emulator <<<"${RV93_EMULATOR:-}"
# The desktop helpers come from the sources, copied beside this script by .ci/debian13.sh.
# shellcheck source=../tests/support/desktop.sh
source "$(dirname "$0")/../tests/support/desktop.sh"
desktop_begin rv93-package

apt-get update -q >"$work/apt.log" 2>&1 || fail "apt-get update"
# apt resolves the package's own dependency line; nothing else is installed yet.
(cd "$(dirname "$package")" && apt-get install -y -q "./$(basename "$package")") \
    >>"$work/apt.log" 2>&1 || fail "apt-get install ./$(basename "$package")"
dpkg-query -W -f='Depends: ${Depends}\nRecommends: ${Recommends}\nInstalled-Size: ${Installed-Size} KiB\n' rv93
dpkg-query -W -f='${Status}\n' qt6-wayland | grep -q 'install ok installed' ||
    fail "qt6-wayland, recommended, was not installed with the package"
if [ ${#emulator[@]} -eq 0 ]; then
    libraries=$(ldd /usr/bin/RV93 2>&1 || true)
else
    # What ldd does for a native program: its own dynamic loader lists the libraries.
    libraries=$(LD_TRACE_LOADED_OBJECTS=1 "${emulator[@]}" /usr/bin/RV93 2>&1 || true)
fi
grep -q 'libQt6Widgets' <<<"$libraries" || fail "no library list for /usr/bin/RV93: $libraries"
unresolved=$(grep 'not found' <<<"$libraries" || true)
[ -z "$unresolved" ] || fail "libraries of /usr/bin/RV93 missing after the install: $unresolved"
for f in /usr/bin/RV93 /usr/share/applications/rv93.desktop \
    /usr/share/metainfo/org.rv93.RV93.metainfo.xml /usr/share/doc/rv93/copyright \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/rv93.png; do
    [ -f "$f" ] || fail "$f not installed"
done
echo "installed: $(dpkg -L rv93 | grep -c '') paths, /usr/bin/RV93 resolves all its libraries"

# What the check needs, installed only after the package so that it could not supply anything
# the package failed to depend on.
apt-get install -y -q xvfb openbox xdotool wmctrl x11-utils >>"$work/apt.log" 2>&1 ||
    fail "installing the X server and the window manager"

start_xvfb
export DISPLAY=$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
start_openbox

"${emulator[@]}" /usr/bin/RV93 >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")
watched_pid=$program
for title in RV93f1 RV93fWarnings RV93fAlarms; do
    wait_until 60 "window $title" window_listed "$title"
done
# The window manager keeps the logs out of the task bar: the program asked it to.
for title in RV93fWarnings RV93fAlarms; do
    id=$(xdotool search --name "^$title\$" | head -n 1)
    xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "$title is not kept out of the task bar"
done
echo "started: windows RV93f1, RV93fWarnings, RV93fAlarms; both logs out of the task bar"

wmctrl -F -c RV93f1
watched_pid=
ended() { ! kill -0 "$program" 2>/dev/null; }
wait_until 30 "end of the program after closing its monitor window" ended
status=0
wait "$program" || status=$?
forget "$program"
[ "$status" -eq 0 ] || fail "the program exited with code $status"

dpkg-deb -c "$package" | awk '{ sub(/^\./, "", $6); print substr($1, 1, 1), $6 }' >"$work/contents"
apt-get purge -y -q rv93 >>"$work/apt.log" 2>&1 || fail "apt-get purge rv93"
if dpkg-query -W -f='${Status}\n' rv93 2>/dev/null | grep -qv 'not-installed'; then
    fail "dpkg still knows rv93: $(dpkg-query -W -f='${Status}' rv93)"
fi
left=()
while read -r type path; do
    path=${path%/}
    # Directories are shared with other packages; only the package's own must be gone.
    if [ "$type" = d ]; then
        case "$path" in */rv93) [ -e "$path" ] && left+=("$path") ;; esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done <"$work/contents"
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
echo "removed: none of the package's $(grep -c '^[^d]' "$work/contents") files is left"
echo "PASS: $(basename "$package")"
