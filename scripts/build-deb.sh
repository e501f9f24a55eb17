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
# usage: scripts/build-deb.sh [OUTPUT_DIR [ARCH]]      (default build-deb, this machine's)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
rv93_ensure_packages "${RV93_PACKAGE_PACKAGES[@]}"

out=$(realpath -m "${1:-build-deb}")
arch=${2:-}
cross=()
# The cross profile as Debian's cross builds set it: it asks for the build machine's own Qt and
# pkg-config (debian/control), for the tool that draws the icon during the build. Debian 12's
# dpkg tools take the profile only attached to its option.
[ -z "$arch" ] || cross=(-a"$arch" -Pcross)

# The sources as a clone has them: no build folder, nothing git ignores.
rm -rf "$out/src"
mkdir -p "$out/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -
else
    # A copy without .git (CI's roots): what .gitignore names, left out by hand.
    tar --exclude=./.git --exclude='./build*' --exclude=./.cache --exclude=__pycache__ \
        --exclude=./compile_commands.json -cf - .
fi | tar -C "$out/src" -xf -
rm -f "$out"/rv93_* "$out"/rv93-dbgsym_* "$out/compile_commands.json"
cd "$out/src"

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
changes=$(ls rv93_*.changes)
# The packages as the .changes lists them, with their sizes.
sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$changes" | awk '{ printf "%10s  %s\n", $2, $5 }'
dpkg-deb --field rv93_*.deb Package Version Architecture Depends Recommends
echo "$out/$changes"
