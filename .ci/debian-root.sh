# shellcheck shell=bash
# Fresh minimal Debian roots for the CI stages that run the project on another Debian release
# (.ci/debian13.sh, .ci/debian-testing.sh). Sourced after setting:
#   src      the sources (the clone)
#   release  the suite debootstrap makes the root of (a code name, or "testing")
#   label    how the stages' lines name the release
#   cache    where downloads are kept between runs; the roots themselves are made anew
# It defines fail, step, bind, enter and inside for the stages, makes $work (removed at exit,
# with whatever is mounted or runs in it) and, with rv93_make_root, the root $work/fresh;
# rv93_stage_tests is the stage both releases run first.

fail() {
    echo "FAIL [$label]: $*" >&2
    exit 1
}
step() { echo "==== [$label] $* (at ${SECONDS} s)"; }

source "$src/scripts/packages.sh"
source "$src/scripts/steps.sh"
source "$src/.ci/debian-mirror.sh"
rv93_ensure_packages debootstrap git
mirror=$(rv93_debian_mirror || true)
[ -n "$mirror" ] || fail "no Debian archive found in this system's apt sources"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/rv93-$release.XXXXXX")
# Listed in a file, not a variable: the stages run in subshells, and their mounts must go too.
touch "$work/mounts"
# Whatever the tests left running inside a root (a bus daemon a library started, say) is ended
# first, each by its pid; then the mounts, newest first; the roots are removed only once nothing
# is mounted in them.
cleanup() {
    local i proc mounts=()
    for proc in /proc/[0-9]*; do
        case "$(readlink "$proc/root" 2>/dev/null)" in
            "$work"/*) kill "${proc#/proc/}" 2>/dev/null ;;
        esac
    done
    mapfile -t mounts <"$work/mounts"
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    if ! grep -q " $work/" /proc/self/mounts; then
        rm -rf --one-file-system "$work"
    else
        echo "left $work: still mounted" >&2
    fi
}
trap cleanup EXIT

bind() {
    mkdir -p "$2"
    mount --bind "$1" "$2"
    echo "$2" >>"$work/mounts"
}

# Makes the root ready to run: the kernel's file systems, the host's name service, the package
# cache, no service started from a package script (no init runs in a chroot).
enter() {
    local root=$1 fs
    for fs in proc sys dev dev/pts dev/shm; do
        bind "/$fs" "$root/$fs"
    done
    mkdir -p "$cache/apt-$release"
    bind "$cache/apt-$release" "$root/var/cache/apt/archives"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
}

# The copy of the sources has no .git: the package takes the last commit's time from here.
source_date_epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

# inside ROOT COMMAND: runs a shell command in the root with a clean login-like environment.
inside() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb CI=true LANG=C.UTF-8 \
        SOURCE_DATE_EPOCH="$source_date_epoch" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive /bin/bash -c "$*"
}

# rv93_make_root: $work/fresh, a minimal root of $release from the archive in this system's
# apt sources.
rv93_make_root() {
    step "making a minimal root from the archive in this system's apt sources"
    mkdir -p "$cache/debootstrap-$release"
    debootstrap --variant=minbase --cache-dir="$cache/debootstrap-$release" "$release" \
        "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap $release"; }
}

# rv93_copy_sources ROOT: the sources into ROOT/root/rv93 as a fresh clone has them: no build
# directory of an earlier run comes along.
rv93_copy_sources() {
    "$src/scripts/copy-sources.sh" "$1/root/rv93" || fail "scripts/copy-sources.sh"
}

# rv93_stage_tests: the README's test command in the root $work/test, as a new machine runs it,
# and what it cost. The sanitizer pass ran on the host already: the same code, and the Qt
# libraries' own allocations are suppressed either way; leaving it out keeps CI within its hour.
rv93_stage_tests() {
    step "./test.sh"
    local started=$SECONDS status=0 minimal=
    inside "$work/test" 'cd /root/rv93 && RV93_TEST_SANITIZERS=0 ./test.sh' || status=$?
    # The root holds the system, the packages the command installed and the build folders; the
    # downloads are in the cache.
    [ ! -d "$work/fresh" ] ||
        minimal=" (a minimal root alone: $(du -sxm "$work/fresh" | cut -f1) MB)"
    echo "./test.sh on a fresh $label: $((SECONDS - started)) s;" \
        "$(du -sxm --exclude="$work/test/var/cache/apt/archives" "$work/test" | cut -f1) MB" \
        "on disk after it$minimal; packages downloaded:" \
        "$(du -sm "$cache/apt-$release" | cut -f1) MB"
    [ "$status" -eq 0 ] || fail "./test.sh"
}
