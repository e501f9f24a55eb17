#!/usr/bin/env bash
# Checks a built rv93 package the way Debian would take it:
#   - lintian reports no error and no warning on the upload dpkg-buildpackage made beside it (the
#     .changes of the package's architecture): the .changes itself, the source package, the
#     package and its -dbgsym;
#   - hardening-check finds PIE, the stack protector, fortified functions, read-only relocations
#     and immediate binding in every executable of the package, and none has a library search
#     path of its own (RUNPATH or RPATH: it links only the system's libraries);
#   - every compile command of the build (BUILD_DIR/compile_commands.json) has the
#     stack-clash and control-flow protection flags for ARCH, which hardening-check's heuristics
#     cannot see in this program's code.
# Prints lintian's and hardening-check's reports; exits non-zero on the first failed check.
#
# usage: .ci/check-deb.sh PACKAGE.deb BUILD_DIR [ARCH]   (ARCH: the package's, by default)
set -euo pipefail
package=$(realpath "${1:?usage: check-deb.sh PACKAGE.deb BUILD_DIR [ARCH]}")
build=$(realpath "${2:?usage: check-deb.sh PACKAGE.deb BUILD_DIR [ARCH]}")
arch=${3:-$(dpkg-deb --field "$package" Architecture)}
name=$(basename "$package")
fail() {
    echo "FAIL [$name]: $*" >&2
    exit 1
}
source "$(dirname "$0")/../scripts/packages.sh"
rv93_ensure_packages lintian devscripts binutils python3

changes=$(ls "$(dirname "$package")"/rv93_*_"$arch".changes 2>/dev/null || true)
[ -f "$changes" ] || fail "no rv93_*_$arch.changes beside the package (scripts/build-deb.sh makes it)"
echo "== lintian $(basename "$changes"):" \
    "$(awk '/^Files:/ { f = 1; next } /^[^ ]/ { f = 0 } f { printf "%s%s", s, $5; s = " " }' "$changes")"
status=0
# RV93_LINTIAN_SUPPRESS: tags, separated by commas, that a caller has a reason to leave out.
suppress=()
[ -z "${RV93_LINTIAN_SUPPRESS:-}" ] || suppress=(--suppress-tags "$RV93_LINTIAN_SUPPRESS")
report=$(lintian --fail-on error,warning --display-info "${suppress[@]}" "$changes" 2>&1) ||
    status=$?
# lintian refuses nothing for root, but says so on every run.
grep -v 'running with root privileges is not recommended' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports an error or a warning (status $status)"
echo "lintian: no error, no warning${RV93_LINTIAN_SUPPRESS:+ (left out: $RV93_LINTIAN_SUPPRESS)}"

work=$(mktemp -d "${TMPDIR:-/tmp}/rv93-check-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$package" "$work/root"
elves=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && elves+=("$file")
done < <(find "$work/root" -type f -print0)
[ ${#elves[@]} -gt 0 ] || fail "no executable in the package"
for elf in "${elves[@]}"; do
    shown=/${elf#"$work/root/"}
    echo "== hardening-check $shown"
    report=$(hardening-check "$elf" 2>&1 | sed "s|$work/root||") || true
    echo "$report"
    for feature in 'Position Independent Executable' 'Stack protected' \
        'Fortify Source functions' 'Read-only relocations' 'Immediate binding'; do
        grep -q "^ $feature: yes" <<<"$report" || fail "$shown: $feature is not reported present"
    done
    if search=$(readelf -d "$elf" | grep -E '\((RUNPATH|RPATH)\)'); then
        fail "$shown has a library search path: $search"
    fi
    echo "no library search path (RUNPATH, RPATH)"
done

echo "== compile flags ($arch) in $build/compile_commands.json"
case $arch in
    amd64 | i386) required=(-fstack-protector-strong -fstack-clash-protection -fcf-protection) ;;
    arm64) required=(-fstack-protector-strong -fstack-clash-protection -mbranch-protection=standard) ;;
    *) required=(-fstack-protector-strong -fstack-clash-protection) ;;
esac
python3 - "$build/compile_commands.json" "${required[@]}" <<'PY' || fail "compile flags missing"
import json, re, shlex, sys
path, required = sys.argv[1], sys.argv[2:]
entries = json.load(open(path))
bad = []
for e in entries:
    args = e.get("arguments") or shlex.split(e["command"])
    missing = [f for f in required if f not in args]
    if not any(re.fullmatch(r"-D_FORTIFY_SOURCE=[23]", a) for a in args):
        missing.append("-D_FORTIFY_SOURCE=2 or 3")
    if not any(re.fullmatch(r"-O[123s]", a) for a in args):
        missing.append("optimisation, without which fortify does nothing")
    if missing:
        bad.append(f"{e['file']}: {' '.join(missing)}")
if not entries:
    sys.exit("no compile commands")
print(f"{len(entries)} compile commands, each with {' '.join(required)} -D_FORTIFY_SOURCE")
if bad:
    print("\n".join(bad[:20]))
    sys.exit(1)
PY
echo "PASS: $name: lintian clean, hardened"
