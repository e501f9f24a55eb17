#!/usr/bin/env bash
# scripts/build-deb.sh and the folders around it: an output folder that is or holds the sources,
# or holds a folder the script did not make, is refused with the checkout untouched; a build
# removes only what an earlier build of its own left; a tracked file missing from the work tree
# stops it with that file's name.
#
# The checkout is a small git repository of the build scripts, in a folder named src, as a
# Debian packager's clone often is. dpkg-buildpackage, dpkg-checkbuilddeps and dpkg-deb are
# stand-ins that write what the real ones write where they write it, so that the script's own
# handling of folders is what is tested; CI's package build runs the real ones.
set -uo pipefail
sources=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

mkdir -p "$work/demo/src/scripts" "$work/demo/src/debian" "$work/bin"
checkout=$work/demo/src
# What the script reads, from wherever the tests run (a clone, or a package build's tree).
cp "$sources"/scripts/{build-deb.sh,copy-sources.sh,packages.sh} "$checkout/scripts/"
cp "$sources"/debian/{changelog,control} "$checkout/debian/"
cp "$sources/.gitignore" "$checkout/"
echo "the program" >"$checkout/program.cpp"
git -C "$checkout" init -q
git -C "$checkout" add -A
git -C "$checkout" -c user.name=test -c user.email=test@localhost commit -q -m fixture
echo "uncommitted notes" >"$checkout/NOTES-uncommitted.txt"
version=$(cd "$checkout" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
gnu_type=$(dpkg-architecture -qDEB_HOST_GNU_TYPE)

# The stand-ins. dpkg-buildpackage writes the source package, the packages, the .buildinfo and
# the .changes beside the folder it runs in, and the build's compile commands inside it.
cat >"$work/bin/dpkg-buildpackage" <<EOF
#!/bin/sh
set -e
[ -f debian/changelog ]
mkdir -p obj-$gnu_type
echo '[]' >obj-$gnu_type/compile_commands.json
files="rv93_$version.dsc rv93_$version.tar.xz rv93_${version}_$arch.buildinfo rv93_${version}_$arch.deb rv93-dbgsym_${version}_$arch.deb"
for f in \$files; do echo "\$f of this build" >"../\$f"; done
{ echo "Source: rv93"; echo "Files:"
  for f in \$files; do echo " 0 1 misc optional \$f"; done; } >"../rv93_${version}_$arch.changes"
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/bin/dpkg-checkbuilddeps"
printf '#!/bin/sh\necho "Package: rv93"\n' >"$work/bin/dpkg-deb"
chmod +x "$work/bin"/*
build_deb() { (cd "$checkout" && PATH="$work/bin:$PATH" scripts/build-deb.sh "$@"); }

# What the checkout holds, .git included, to compare after each refusal.
state() { (cd "$checkout" && find . -path ./.git/index -prune -o -print | sort && git status --porcelain); }
intact=$(state)

# Each refused output folder: the argument as given, what the refusal says, and what is set up
# first (a foreign src folder, a link to the checkout).
mkdir -p "$work/foreign/src" "$work/linked"
echo "someone else's" >"$work/foreign/src/keep.txt"
ln -s "$checkout" "$work/linked/src"
refusals=(
    "..|is or holds the sources"
    ".|is or holds the sources"
    "$work|is or holds the sources"
    "$work/demo|is or holds the sources"
    "debian|holds tracked files"
    "$work/foreign|was not made by scripts/build-deb.sh"
    "$work/linked|was not made by scripts/build-deb.sh"
)
for case in "${refusals[@]}"; do
    output=${case%%|*}
    expected=${case#*|}
    message=$(build_deb "$output" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "OUTPUT_DIR $output: exit status $status, not 2 ($message)"
    [[ $message == *"$expected"* ]] || fail "OUTPUT_DIR $output: '$message' does not say '$expected'"
    [ "$(state)" = "$intact" ] || fail "OUTPUT_DIR $output: the checkout changed"
done
[ "$(cat "$work/foreign/src/keep.txt")" = "someone else's" ] || fail "the foreign src folder changed"
[ "$(readlink "$work/linked/src")" = "$checkout" ] || fail "the link to the checkout changed"

# A folder of its own, which holds other files and an older build of this script's.
out=$work/out
mkdir -p "$out"
echo "mine" >"$out/rv93_notes.txt"
echo "mine" >"$out/other.txt"
echo "old" >"$out/rv93_0.9_$arch.deb"
printf 'Files:\n 0 1 misc optional rv93_0.9_%s.deb\n' "$arch" >"$out/rv93_0.9_$arch.changes"
build_deb "$out" >"$work/build-1.log" 2>&1 || { cat "$work/build-1.log"; fail "the build into $out failed"; }
[ -f "$out/rv93_${version}_$arch.changes" ] && [ -f "$out/rv93_${version}_$arch.deb" ] &&
    [ -f "$out/compile_commands.json" ] || fail "the build left no packages in $out"
[ ! -e "$out/rv93_0.9_$arch.deb" ] && [ ! -e "$out/rv93_0.9_$arch.changes" ] ||
    fail "the older build's files are still in $out"
[ "$(cat "$out/rv93_notes.txt" "$out/other.txt")" = "$(printf 'mine\nmine')" ] ||
    fail "files the script did not make were removed or changed"
copied=$(cd "$out/src" && find . ! -type d ! -path './obj-*' | sort)
expected=$(cd "$checkout" && { git ls-files; echo NOTES-uncommitted.txt; } | sed 's|^|./|' | sort)
[ "$copied" = "$expected" ] || fail "the copy of the sources differs from the checkout's files:
$(diff <(echo "$expected") <(echo "$copied"))"
# Again: its own copy of the sources is replaced, not kept or refused.
echo "left" >"$out/src/left-by-the-first-build"
build_deb "$out" >"$work/build-2.log" 2>&1 || { cat "$work/build-2.log"; fail "the second build failed"; }
[ ! -e "$out/src/left-by-the-first-build" ] || fail "the second build kept the first one's copy"

# The default folder, inside the checkout: the copy does not take in the folder it is made in.
build_deb >"$work/build-3.log" 2>&1 || { cat "$work/build-3.log"; fail "the build into build-deb failed"; }
[ -f "$checkout/build-deb/src/program.cpp" ] && [ ! -e "$checkout/build-deb/src/build-deb" ] ||
    fail "build-deb/src is not a copy of the checkout alone"

# A tracked file missing from the work tree, the last one git lists: no build, and its name.
rm -rf "$out"
last=$(git -C "$checkout" ls-files | tail -n 1)
rm "$checkout/$last"
message=$(build_deb "$out" 2>&1 >/dev/null)
status=$?
[ "$status" -ne 0 ] || fail "a build with $last missing succeeded"
[[ $message == *"$last"* ]] || fail "with $last missing, the message does not name it: '$message'"
[ ! -e "$out/rv93_${version}_$arch.changes" ] || fail "with $last missing, packages were built"

[ "$failed" -eq 0 ] && echo "PASS: refused output folders leave the checkout whole; a build" \
    "removes only what the script made; a missing tracked file is named"
exit "$failed"
