#!/usr/bin/env bash
# Builds the Debian source package and the binary packages rv93 and rv93-dbgsym with
# dpkg-buildpackage from debian/, for this machine or, given ARCH, cross-built for that Debian
# architecture (scripts/build-deb-arm64.sh). Installs what the build needs first: dpkg-dev, then
# debian/control's Build-Depends through apt-get build-dep, when any is missing.
#
# The build runs in a copy of the sources, OUTPUT_DIR/src, because dpkg-buildpackage writes the
# packages beside the source folder, into OUTPUT_DIR; the build's compile commands are kept as
# OUTPUT_DIR/compile_commands.json for the checks of .ci/check-deb.sh. Every time in the
# packages is debian/changelog's latest entry's, whoever calls it, so two builds of one commit
# come out bit for bit the same.
#
# OUTPUT_DIR is a folder for the build alone: one that is the sources, holds them (the parent of
# the checkout, the Debian habit of building into ..) or holds a tracked file is refused, and so
# is an OUTPUT_DIR/src that this script did not make. Of what is there, the script removes only
# what an earlier build of its own left: its copy of the sources, the files its .changes list
# and those by the names this build writes. A relative OUTPUT_DIR counts from the top of the
# sources.
#
# usage: scripts/build-deb.sh [OUTPUT_DIR [ARCH]]      (default build-deb, this machine's)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd -P)
out=$(realpath -m "${1:-build-deb}")
arch=${2:-}
tree=$out/src
# Says which folder is this script's copy of the sources (its device, inode and time of birth,
# where the file system keeps one), so that a later build removes that copy and nothing that
# took its name since. Beside the copy, not in it: the copy is what the source package is made
# of.
mark=$out/.src.made-by-build-deb

refuse() {
    echo "scripts/build-deb.sh: refusing OUTPUT_DIR $out: $*" >&2
    exit 2
}
# The sources and every folder above them, up to /.
dir=$src
while :; do
    [ "$dir" != "$out" ] ||
        refuse "it is or holds the sources ($src); give a folder of its own, such as build-deb"
    [ "$dir" != / ] || break
    dir=$(dirname "$dir")
done
if [ -d "$out" ] && [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ] &&
    [ -n "$(git -C "$src" ls-files -- "$out" 2>/dev/null | head -n 1)" ]; then
    refuse "it holds tracked files of the sources"
fi
if [ -e "$tree" ] || [ -L "$tree" ]; then
    if [ -L "$tree" ] || [ ! -d "$tree" ] || [ ! -f "$mark" ] ||
        [ "$(stat -c %d:%i:%W "$tree")" != "$(cat "$mark")" ]; then
        refuse "$tree was not made by scripts/build-deb.sh; move it away or give another folder"
    fi
fi

source scripts/packages.sh
rv93_ensure_packages "${RV93_PACKAGE_PACKAGES[@]}"

cross=()
# The cross profile as Debian's cross builds set it: it asks for the build machine's own Qt and
# pkg-config (debian/control), for the tool that draws the icon during the build. Debian 12's
# dpkg tools take the profile only attached to its option.
[ -z "$arch" ] || cross=(-a"$arch" -Pcross)

# What an earlier build left: its copy of the sources, the files its .changes name (of any
# version), and those this build is about to write.
rm -rf "$tree"
rm -f "$mark"
version=$(dpkg-parsechangelog -S Version)
host_arch=$(dpkg-architecture ${arch:+-a "$arch"} -qDEB_HOST_ARCH 2>/dev/null)
ours=("rv93_$version.dsc" "rv93_$version.tar.xz" "rv93_${version}_$host_arch.buildinfo"
    "rv93_${version}_$host_arch.changes" "rv93_${version}_$host_arch.deb"
    "rv93-dbgsym_${version}_$host_arch.deb" compile_commands.json build.log)
for changes in "$out"/rv93_*.changes; do
    [ -f "$changes" ] || continue
    while IFS= read -r file; do
        case $file in */*) ;; rv93_* | rv93-dbgsym_*) ours+=("$file") ;; esac
    done < <(sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$changes" | awk '{ print $5 }')
    ours+=("$(basename "$changes")")
done
for file in "${ours[@]}"; do
    rm -f "${out:?}/$file"
done

mkdir -p "$out"
mkdir "$tree"
stat -c %d:%i:%W "$tree" >"$mark"
# The sources as a clone has them: no build folder, nothing git ignores, not this output.
scripts/copy-sources.sh --exclude "$out" "$tree"
cd "$tree"

if ! dpkg-checkbuilddeps "${cross[@]}" >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    wait=(-o DPkg::Lock::Timeout=600)
    echo "Installing the build dependencies of debian/control${arch:+ for $arch}"
    "${sudo[@]}" apt-get "${wait[@]}" update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" build-dep -y -q \
        --no-install-recommends "${cross[@]}" ./
fi

# dpkg-buildpackage takes the time from debian/changelog only when none is set.
unset SOURCE_DATE_EPOCH
dpkg-buildpackage --sanitize-env -us -uc -J"$(nproc)" "${cross[@]}" >"$out/build.log" 2>&1 ||
    { tail -n 60 "$out/build.log" >&2; echo "dpkg-buildpackage failed: $out/build.log" >&2; exit 1; }
cp "obj-$(dpkg-architecture ${arch:+-a "$arch"} -qDEB_HOST_GNU_TYPE 2>/dev/null)/compile_commands.json" \
    "$out/"
cd "$out"
changes=rv93_${version}_$host_arch.changes
# The packages as the .changes lists them, with their sizes.
sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$changes" | awk '{ printf "%10s  %s\n", $2, $5 }'
dpkg-deb --field "rv93_${version}_$host_arch.deb" Package Version Architecture Depends Recommends
echo "$out/$changes"
