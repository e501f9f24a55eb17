#!/usr/bin/env bash
# The Windows installer under Wine, in a new private prefix: installs RV93-x64.msi with
# `msiexec /i … /qn` and checks what it installed (every file of the zip under Program Files,
# the Start-menu shortcut and its icon, the installed-programs entry with icon, version and
# publisher), starts the program the shortcut points to on an X server with openbox and waits
# for its three windows, closes it, removes it with `msiexec /x … /qn` and checks that no file
# and no registry entry of it is left. Prints msiexec's logs.
#
# usage: .ci/windows-msi.sh RV93-x64.msi RV93-windows-x64.zip
set -euo pipefail
msi=$(realpath "${1:?usage: windows-msi.sh RV93-x64.msi RV93-windows-x64.zip}")
zip=$(realpath "${2:?usage: windows-msi.sh RV93-x64.msi RV93-windows-x64.zip}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/packages.sh"
source "$here/../scripts/windows-packages.sh"
rv93_ensure_packages "${RV93_WINDOWS_TEST_PACKAGES[@]}" msitools unzip
# shellcheck source=../tests/support/desktop.sh
source "$here/../tests/support/desktop.sh"
desktop_begin rv93-msi
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers, and no menu entries of the host's desktop for the shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
wine_server_down() { WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; }
# fail shows the last lines of every log in $work, msiexec's too; the prefix's server goes first.
fail_details() { wine_server_down; }
trap 'wine_server_down; desktop_end' EXIT

product=$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r')
version=$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "ProductVersion" { print $2 }' | tr -d '\r')
[ -n "$product" ] || fail "no ProductCode in $msi"
echo "$(basename "$msi"): $(stat -c %s "$msi") bytes, product code $product, version $version"

wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot"
wineserver -w
drive=$WINEPREFIX/drive_c
# What the prefix holds before: files, and the registry as Wine keeps it on disk.
snapshot() {
    wineserver -w
    (cd "$drive" && find . | sort) >"$work/files.$1"
    cat "$WINEPREFIX"/*.reg | grep -ic -e rv93 -e "${product//[{\}]/}" >"$work/registry.$1" || true
}
snapshot before

start_xvfb
export DISPLAY=$display
start_openbox

echo "== msiexec /i $(basename "$msi") /qn"
wine msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/msiexec-install.log")" \
    >"$work/msiexec-install.out" 2>&1 || fail "msiexec /i exited with $?"
wineserver -w
show_log() { tr -d '\r' <"$1"; }
actions='Action ended [^:]*:[^:]*: (InstallFiles|CreateShortcuts|WriteRegistryValues|RegisterProduct|PublishProduct|RemoveFiles|RemoveShortcuts|RemoveRegistryValues|UnpublishProduct|INSTALL)\.'
show_log "$work/msiexec-install.log" | grep -E "$actions" || true

# Every file of the zip, and nothing else, under Program Files\RV93.
installed="$drive/Program Files/RV93"
[ -f "$installed/RV93.exe" ] || fail "no C:\\Program Files\\RV93\\RV93.exe"
unzip -Z1 "$zip" | sed -n 's|^RV93/||p' | grep -v '/$' | grep . | sort >"$work/zip.files"
(cd "$installed" && find . -type f | sed 's|^\./||' | sort) >"$work/installed.files"
diff "$work/zip.files" "$work/installed.files" >"$work/files.diff" ||
    fail "Program Files\\RV93 differs from the zip: $(cat "$work/files.diff")"
for f in $(cat "$work/zip.files"); do
    cmp -s <(unzip -p "$zip" "RV93/$f") "$installed/$f" || fail "$f differs from the zip's"
done
echo "installed: $(wc -l <"$work/zip.files") files under C:\\Program Files\\RV93, each the zip's"

# The Start-menu shortcut, its target and its icon. It goes to the folder msiexec resolves
# ProgramMenuFolder to: on Windows the one of all users for a per-machine install, under Wine 8
# the installing user's (Wine's msi does not look at ALLUSERS there yet).
menu=$(show_log "$work/msiexec-install.log" | sed -n 's/^Property(S): ProgramMenuFolder = //p' | tail -n 1)
[ -n "$menu" ] || fail "the install log names no ProgramMenuFolder"
echo "ProgramMenuFolder: $menu"
lnk="$(winepath -u "$menu")RV93.lnk"
[ -f "$lnk" ] || fail "no Start-menu shortcut RV93.lnk in $menu: $(cd "$drive" && find . -iname '*.lnk')"
read_lnk() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
pos = 0x4C
if flags & 0x1:                       # target ID list
    pos += 2 + struct.unpack_from("<H", data, pos)[0]
target = ""
if flags & 0x2:                       # link info: the target's local path
    size, header = struct.unpack_from("<II", data, pos)
    local = struct.unpack_from("<I", data, pos + 16)[0]
    if header >= 0x24:
        at = pos + struct.unpack_from("<I", data, pos + 28)[0]
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        target = data[at:end].decode("utf-16le")
    else:
        target = data[pos + local:data.index(b"\0", pos + local)].decode("latin-1")
    pos += size
strings = {}
unicode = flags & 0x80
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "args"),
                  (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        width = 2 if unicode else 1
        raw = data[pos:pos + count * width]
        strings[name] = raw.decode("utf-16le" if unicode else "latin-1")
        pos += count * width
print(f"target\t{target.rstrip(chr(0))}")
for k, v in strings.items():
    print(f"{k}\t{v.rstrip(chr(0))}")
PY
}
read_lnk "$lnk" >"$work/lnk.txt" || fail "RV93.lnk cannot be read"
target=$(awk -F'\t' '$1 == "target" { print $2 }' "$work/lnk.txt")
icon=$(awk -F'\t' '$1 == "icon" { print $2 }' "$work/lnk.txt")
echo "shortcut: $(tr '\t\n' '= ' <"$work/lnk.txt")"
[ "${target,,}" = 'c:\program files\rv93\rv93.exe' ] || fail "the shortcut points to '$target'"
[ -n "$icon" ] || fail "the shortcut has no icon"
icon_file=$(winepath -u "$icon")
[ -s "$icon_file" ] || fail "the shortcut's icon $icon is not there"
cmp -s "$icon_file" "$(dirname "$msi")/win/icons/rv93.ico" 2>/dev/null ||
    [ "$(head -c 4 "$icon_file" | od -An -tx1 | tr -d ' ')" = 00000100 ] ||
    fail "the shortcut's icon $icon is no icon file"

# The entry in the installed programs: name, version and publisher in the uninstall key, the
# icon where Windows Installer keeps a product's icon (ARPPRODUCTICON), under the product's key.
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
wine reg query "$key" >"$work/arp.txt" 2>&1 || fail "no installed-programs entry $key"
tr -d '\r' <"$work/arp.txt" | grep -E 'REG_' | sed 's/^ */  /'
arp() { tr -d '\r' <"$work/arp.txt" | awk -v name="$1" '$1 == name { $1 = $2 = ""; sub(/^ +/, ""); print }'; }
[ "$(arp DisplayName)" = RV93 ] || fail "installed programs: DisplayName '$(arp DisplayName)'"
[ "$(arp DisplayVersion)" = "$version" ] || fail "installed programs: DisplayVersion '$(arp DisplayVersion)'"
[ "$(arp Publisher)" = "The RV93 developers" ] || fail "installed programs: Publisher '$(arp Publisher)'"
# The product code as the Installer keys spell it: each group's hex digits reversed, pair by pair
# in the last two groups.
packed=$(python3 -c '
import sys
g = sys.argv[1].strip("{}").split("-")
print(g[0][::-1] + g[1][::-1] + g[2][::-1] + "".join(s[i + 1] + s[i] for s in g[3:] for i in range(0, len(s), 2)))' "$product")
products="HKLM\\Software\\Classes\\Installer\\Products\\$packed"
wine reg query "$products" >"$work/product.txt" 2>&1 || fail "no $products"
product_icon=$(tr -d '\r' <"$work/product.txt" | awk '$1 == "ProductIcon" { $1 = $2 = ""; sub(/^ +/, ""); print }')
echo "  ProductIcon (in $products): $product_icon"
[ -n "$product_icon" ] && [ -s "$(winepath -u "${product_icon%,*}")" ] ||
    fail "installed programs: the product's icon '$product_icon' is no file"

# The program the shortcut starts, as the Start menu would: no path settings of ours.
echo "== starting $target"
wine "$target" >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")
watched_pid=$program
for title in RV93f1 RV93fWarnings RV93fAlarms; do
    wait_until 120 "window $title" window_listed "$title"
done
echo "started: windows RV93f1, RV93fWarnings, RV93fAlarms"
wmctrl -F -c RV93f1
watched_pid=
ended() { ! kill -0 "$program" 2>/dev/null; }
wait_until 60 "end of the program after closing its monitor window" ended
status=0
wait "$program" || status=$?
forget "$program"
[ "$status" -eq 0 ] || fail "the program exited with code $status"
echo "closed: exit code 0"

echo "== msiexec /x $(basename "$msi") /qn"
wine msiexec /x "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$work/msiexec-remove.log")" \
    >"$work/msiexec-remove.out" 2>&1 || fail "msiexec /x exited with $?"
wineserver -w
show_log "$work/msiexec-remove.log" | grep -E "$actions" || true
# The logs are ours, in the work folder, outside the prefix.
snapshot after
# Windows Installer's own cache folder, made by the first install of any product, stays (empty).
left=$(comm -13 "$work/files.before" "$work/files.after" | grep -vx './windows/Installer' || true)
[ -z "$left" ] || fail "left in C:\\ after removal: $left"
[ ! -e "$installed" ] || fail "C:\\Program Files\\RV93 is still there"
[ ! -e "$lnk" ] || fail "the shortcut is still there"
! wine reg query "$key" >/dev/null 2>&1 || fail "the installed-programs entry is still there"
! wine reg query "$products" >/dev/null 2>&1 || fail "the product's key $products is still there"
! wine reg query 'HKLM\Software\RV93' >/dev/null 2>&1 || fail "HKLM\\Software\\RV93 is still there"
[ "$(cat "$work/registry.after")" = "$(cat "$work/registry.before")" ] ||
    fail "registry lines naming RV93 or its product code: $(cat "$work/registry.before") before, $(cat "$work/registry.after") after"
echo "removed: no file, shortcut or registry entry of RV93 is left"
echo "PASS: $(basename "$msi") installed, started and removed under Wine"
