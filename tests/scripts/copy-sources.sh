#!/usr/bin/env bash
# scripts/copy-sources.sh: the copy holds exactly what a fresh clone would (the tracked files,
# the untracked ones git does not ignore, no .git), a copy of that copy the same, and a tracked
# file missing from the work tree stops it before anything is written, with the file's name.
set -uo pipefail
sources=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A checkout with a file in a folder, names with spaces and a leading dash, a link, a link to
# nothing (tracked all the same) and a last one git lists; then an untracked file, and what
# .gitignore names.
checkout=$work/checkout
mkdir -p "$checkout/scripts" "$checkout/sub dir" "$checkout/zz"
cp "$sources/scripts/copy-sources.sh" "$checkout/scripts/"
printf '/build*/\n/.cache/\ncompile_commands.json\n__pycache__/\n' >"$checkout/.gitignore"
echo a >"$checkout/sub dir/a file.txt"
echo b >"$checkout/-b.txt"
echo z >"$checkout/zz/last.h"
ln -s "../sub dir/a file.txt" "$checkout/zz/link"
ln -s nowhere "$checkout/zz/dangling"
git -C "$checkout" init -q
git -C "$checkout" add -A
git -C "$checkout" -c user.name=test -c user.email=test@localhost commit -q -m fixture
touch -d @946684800 "$checkout/zz/last.h"
echo new >"$checkout/untracked.txt"
mkdir -p "$checkout/build-x" "$checkout/.cache" "$checkout/sub dir/__pycache__" "$checkout/out"
echo ignored >"$checkout/build-x/object.o"
echo ignored >"$checkout/.cache/c"
echo ignored >"$checkout/sub dir/__pycache__/m.pyc"
echo ignored >"$checkout/compile_commands.json"
echo output >"$checkout/out/package.deb"

files() { (cd "$1" && find . ! -type d | sort); }
expected=$(printf '%s\n' ./-b.txt ./.gitignore ./out/package.deb ./scripts/copy-sources.sh \
    "./sub dir/a file.txt" ./untracked.txt ./zz/dangling ./zz/last.h ./zz/link | sort)

# Each way of copying: the options, where from, and what the copy must hold.
"$checkout/scripts/copy-sources.sh" "$work/copy" || fail "the copy failed"
[ "$(files "$work/copy")" = "$expected" ] ||
    fail "the copy holds other files:$(diff <(echo "$expected") <(files "$work/copy"))"
cmp -s "$checkout/sub dir/a file.txt" "$work/copy/sub dir/a file.txt" || fail "a file's contents changed"
[ "$(readlink "$work/copy/zz/link")" = "../sub dir/a file.txt" ] &&
    [ "$(readlink "$work/copy/zz/dangling")" = nowhere ] || fail "the links were not copied as links"
[ "$(stat -c %Y "$work/copy/zz/last.h")" = 946684800 ] || fail "the copy did not keep the file's time"

"$checkout/scripts/copy-sources.sh" --touch --exclude "$checkout/out" "$work/touched" ||
    fail "the copy with --touch --exclude failed"
[ "$(files "$work/touched")" = "$(grep -v '^./out/' <<<"$expected")" ] ||
    fail "--exclude out: the copy holds other files:$(diff <(echo "$expected") <(files "$work/touched"))"
[ "$(stat -c %Y "$work/touched/zz/last.h")" -gt 946684800 ] || fail "--touch kept the file's time"

# A copy of the copy, which has no .git, lying inside the checkout's work tree: it copies itself,
# not the checkout around it, and leaves out what .gitignore names.
mv "$work/copy" "$checkout/build-x/copy"
mkdir -p "$checkout/build-x/copy/build-y" "$checkout/build-x/copy/.cache"
echo ignored >"$checkout/build-x/copy/build-y/object.o"
echo ignored >"$checkout/build-x/copy/.cache/c"
"$checkout/build-x/copy/scripts/copy-sources.sh" "$work/copy-of-copy" || fail "the copy of the copy failed"
[ "$(files "$work/copy-of-copy")" = "$expected" ] ||
    fail "the copy of the copy holds other files:$(diff <(echo "$expected") <(files "$work/copy-of-copy"))"

# Tracked files missing from the work tree, the last one git lists among them: no copy, and
# both names.
rm "$checkout/zz/link" "$checkout/-b.txt"
message=$("$checkout/scripts/copy-sources.sh" "$work/partial" 2>&1 >/dev/null)
status=$?
[ "$status" -ne 0 ] || fail "with tracked files missing, the copy succeeded"
[[ $message == *zz/link* && $message == *-b.txt* ]] ||
    fail "with tracked files missing, the message does not name them: '$message'"
[ ! -e "$work/partial" ] || fail "with tracked files missing, something was copied"

[ "$failed" -eq 0 ] && echo "PASS: a copy holds what a clone would; a missing tracked file is named"
exit "$failed"
