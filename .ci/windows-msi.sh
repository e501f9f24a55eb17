#!/usr/bin/env bash
# The Windows installer under Wine, in a new private prefix: installs RV93-x64.msi with
# `msiexec /i … /qn` and checks what it installed (every file of the zip under Program Files,
# the Start-menu shortcut and its icon, the installed-programs entry with icon, version and
# publisher), starts the program the shortcut points to on an X server with openbox and waits
# for its three windows, closes it, removes it with `msiexec /x … /qn` and checks that no file
# and no registry entry of it is left. Prints msiexec's logs. Before that, without Wine, the
# zip's licences, and the File table: the version and language of every file with a version
# resource, read from the resource by another reader than the build's, and an MsiFileHash row,
# the file's MD5, for every other file.
# Given the installer of another commit of the same version (and its zip) and one of a newer
# version, it then installs the other commit's over the first (one entry in the installed
# programs, the other commit's files), removes it, does the same in a folder given with
# INSTALLDIR (the upgrade stays there, the removal leaves nothing there), and checks that the
# first is refused over the newer version with exit code 1603 (its low byte, as Wine gives it).
# Given PREVIOUS.msi too, an installer of an earlier build (built against another Qt), it then
# installs that and the first over it: one entry in the installed programs, exactly the zip's
# files (none of the earlier Qt's left), the File table's versions of the new Qt.
#
# usage: .ci/windows-msi.sh RV93-x64.msi RV93-windows-x64.zip [OTHER.msi OTHER.zip NEWER.msi [PREVIOUS.msi]]
set -euo pipefail
usage="usage: windows-msi.sh RV93-x64.msi RV93-windows-x64.zip [OTHER.msi OTHER.zip NEWER.msi [PREVIOUS.msi]]"
msi=$(realpath "${1:?$usage}")
zip=$(realpath "${2:?$usage}")
other_msi="" other_zip="" newer_msi="" previous_msi=""
if [ $# -gt 2 ]; then
    [ $# -eq 5 ] || [ $# -eq 6 ] || { echo "$usage" >&2; exit 2; }
    other_msi=$(realpath "$3") other_zip=$(realpath "$4") newer_msi=$(realpath "$5")
    [ $# -eq 5 ] || previous_msi=$(realpath "$6")
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/packages.sh"
source "$here/../scripts/windows-packages.sh"
rv93_ensure_packages "${RV93_WINDOWS_TEST_PACKAGES[@]}" "${RV93_WINDOWS_MSI_TEST_PACKAGES[@]}"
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

property() { msiinfo export "$1" Property | awk -F'\t' -v name="$2" '$1 == name { print $2 }' | tr -d '\r'; }
product=$(property "$msi" ProductCode)
version=$(property "$msi" ProductVersion)
[ -n "$product" ] || fail "no ProductCode in $msi"
echo "$(basename "$msi"): $(stat -c %s "$msi") bytes, product code $product, version $version"

mkdir -p "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped"
# The licences beside the program: Qt's LGPL 3, GCC's runtime exception, winpthreads' licence,
# and a word on the sources of every DLL of the zip.
licenses="$work/unzipped/RV93/licenses"
grep -qx ' *GNU LESSER GENERAL PUBLIC LICENSE' "$licenses/LGPL-3.txt" &&
    grep -qx ' *Version 3, 29 June 2007' "$licenses/LGPL-3.txt" || fail "no LGPL 3 in the zip's licenses"
grep -qx ' *GNU GENERAL PUBLIC LICENSE' "$licenses/GPL-3.txt" || fail "no GPL 3 in the zip's licenses"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$licenses/GCC-runtime.txt" ||
    fail "no GCC Runtime Library Exception in the zip's licenses"
grep -q '^Files: mingw-w64-libraries/winpthreads/' "$licenses/MinGW-w64.txt" ||
    fail "no winpthreads licence in the zip's licenses"
while read -r dll; do
    case $dll in Qt6*.dll) named='Qt6*.dll' ;; *) named=$dll ;; esac
    grep -qF "$named" "$licenses/SOURCES.txt" || fail "licenses/SOURCES.txt says nothing of $dll"
done < <(cd "$work/unzipped/RV93" && find . -iname '*.dll' -printf '%f\n')
echo "licences: LGPL 3, GPL 3, the GCC Runtime Library Exception, winpthreads', the sources of every DLL"

echo "== the File table against the files' version resources"
msiinfo export "$msi" File >"$work/File.idt"
msiinfo export "$msi" MsiFileHash >"$work/MsiFileHash.idt"
# Debian's Python, which python3-pefile is installed for, whatever python3 is first on the PATH.
/usr/bin/python3 - "$work/unzipped/RV93" "$work/File.idt" "$work/MsiFileHash.idt" <<'PY' || fail "the File table"
import hashlib, os, struct, sys
import pefile
stage, file_table, hash_table = sys.argv[1:]
def rows(path):  # an exported table: names, types, key, then the rows
    return [line.rstrip("\r\n").split("\t") for line in open(path, encoding="utf-8")][3:]
by_name = {}
for file, _, name, size, version, language, *_ in rows(file_table):
    name = name.split("|")[-1]
    if name in by_name:
        sys.exit(f"two files named {name}: the check needs them unique")
    by_name[name] = (file, int(size), version, language)
hashes = {row[0]: tuple(int(x) for x in row[2:6]) for row in rows(hash_table)}
shipped = sorted(os.path.relpath(os.path.join(d, f), stage) for d, _, names in os.walk(stage)
                 for f in names)
if sorted(by_name) != sorted(os.path.basename(r) for r in shipped):
    sys.exit(f"File table {sorted(by_name)}, zip {shipped}")
bad, versioned = [], {}
for rel in shipped:
    data = open(os.path.join(stage, rel), "rb").read()
    file, size, version, language = by_name[os.path.basename(rel)]
    expected, languages = "", ""
    if data[:2] == b"MZ":
        pe = pefile.PE(data=data, fast_load=True)
        pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        if getattr(pe, "VS_FIXEDFILEINFO", None):
            fixed = pe.VS_FIXEDFILEINFO[0]
            ms, ls = fixed.FileVersionMS, fixed.FileVersionLS
            expected = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
            languages = ",".join(str(int(pair.split()[0], 16))
                                 for info in getattr(pe, "FileInfo", []) for block in info
                                 if block.Key == b"VarFileInfo" for var in block.Var
                                 for pair in [var.entry.get(b"Translation", "")] if pair)
    if size != len(data):
        bad.append(f"{rel}: FileSize {size}, the file has {len(data)} bytes")
    if (version, language) != (expected, languages):
        bad.append(f"{rel}: Version '{version}' Language '{language}', its resource "
                   f"'{expected}' '{languages}'")
    md5 = struct.unpack("<4i", hashlib.md5(data).digest())
    if expected and file in hashes:
        bad.append(f"{rel}: versioned, yet an MsiFileHash row")
    if not expected and hashes.get(file) != md5:
        bad.append(f"{rel}: unversioned, MsiFileHash {hashes.get(file)}, its MD5 {md5}")
    print(f"  {rel}: {'version ' + expected + ', language ' + languages if expected else 'no version, MD5 in MsiFileHash'}")
    if expected:
        versioned[rel] = expected
# The Qt DLLs carry a version resource, RV93.exe none: else the check above proves little.
if "Qt6Core.dll" not in versioned or "RV93.exe" in versioned:
    bad.append(f"versioned: {sorted(versioned)}; Qt6Core.dll should be, RV93.exe not")
if bad:
    sys.exit("\n".join(bad))
PY

# Now and then, under load, Wine fails to start a program and says so ("Application could not
# be started, or no application associated with the specified file"): nothing ran, so it is
# started again, at most three times. The test starts Wine some fifty times.
wine_again() {
    local try status
    for try in 1 2 3; do
        status=0
        command "$@" >"$work/wine.stdout" 2>"$work/wine.stderr" || status=$?
        if ! grep -qs 'Application could not be started' "$work/wine.stdout" "$work/wine.stderr"; then
            break
        fi
        echo "Wine could not start $2 (try $try of 3)" >&2
    done
    cat "$work/wine.stdout"
    cat "$work/wine.stderr" >&2
    return "$status"
}
wine() { wine_again wine "$@"; }
winepath() { wine_again winepath "$@"; }
wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot"
wineserver -w
drive=$WINEPREFIX/drive_c
codes=("$product")
if [ -n "$other_msi" ]; then
    other=$(property "$other_msi" ProductCode)
    newer=$(property "$newer_msi" ProductCode)
    newer_version=$(property "$newer_msi" ProductVersion)
    codes+=("$other" "$newer")
fi
[ -z "$previous_msi" ] || codes+=("$(property "$previous_msi" ProductCode)")
# What the prefix holds before: files, and the registry as Wine keeps it on disk.
snapshot() {
    wineserver -w
    (cd "$drive" && find . | sort) >"$work/files.$1"
    local patterns=(-e rv93) code
    for code in "${codes[@]}"; do
        patterns+=(-e "${code//[{\}]/}")
    done
    cat "$WINEPREFIX"/*.reg | grep -ic "${patterns[@]}" >"$work/registry.$1" || true
}
snapshot before

start_xvfb
export DISPLAY=$display
start_openbox

show_log() { tr -d '\r' <"$1"; }
actions='Action ended [^:]*:[^:]*: (InstallFiles|CreateShortcuts|WriteRegistryValues|RegisterProduct|PublishProduct|RemoveFiles|RemoveShortcuts|RemoveRegistryValues|UnpublishProduct|RemoveExistingProducts|LaunchConditions|INSTALL)\.'
# A Unix path as Wine names it on its drive Z:, the root of a new prefix: one Wine process less
# for each.
[ "$(winepath -w / | tr -d '\r')" = 'Z:\' ] || fail "the prefix's drive Z: is not /"
windows_path() { local path; path=$(realpath -m "$1"); echo "Z:${path//\//\\}"; }
# run_msiexec NAME /i|/x MSI [PROPERTY=VALUE...]: msiexec … /qn, its log $work/msiexec-NAME.log;
# sets code to its exit status. Wine hands the shell only the low byte of the exit code (1603
# becomes 67); a batch file run by Wine's cmd would see it whole, but that is one more Wine
# process to start, so msiexec runs directly.
run_msiexec() {
    local name=$1 option=$2 package=$3
    shift 3
    code=0
    wine msiexec "$option" "$(windows_path "$package")" "$@" /qn \
        /l*v "$(windows_path "$work/msiexec-$name.log")" >"$work/msiexec-$name.out" 2>&1 || code=$?
    wineserver -w
    echo "== msiexec $option $package${*:+ $*} /qn: exit status $code"
    show_log "$work/msiexec-$name.log" | grep -E "$actions" || true
}
# The product code as the Installer keys spell it: each group's hex digits reversed, pair by pair
# in the last two groups.
packed() {
    python3 -c '
import sys
g = sys.argv[1].strip("{}").split("-")
print(g[0][::-1] + g[1][::-1] + g[2][::-1] + "".join(s[i + 1] + s[i] for s in g[3:] for i in range(0, len(s), 2)))' "$1"
}
uninstall="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

# check_files FOLDER ZIP: every file of the zip, and nothing else, in FOLDER, each the zip's.
check_files() {
    local dir=$1 from=$2 where f
    where="C:${dir#"$drive"}"
    where=${where//\//\\}
    [ -f "$dir/RV93.exe" ] || fail "no $where\\RV93.exe"
    unzip -Z1 "$from" | sed -n 's|^RV93/||p' | grep -v '/$' | grep . | sort >"$work/zip.files"
    (cd "$dir" && find . -type f | sed 's|^\./||' | sort) >"$work/installed.files"
    diff "$work/zip.files" "$work/installed.files" >"$work/files.diff" ||
        fail "$where differs from $from: $(cat "$work/files.diff")"
    while read -r f; do
        cmp -s <(unzip -p "$from" "RV93/$f") "$dir/$f" || fail "$where\\$f differs from $from's"
    done <"$work/zip.files"
    echo "installed: $(wc -l <"$work/zip.files") files under $where, each that of $from"
}

# check_entry MSI FOLDER: the entry of MSI's product in the installed programs, the only one
# named RV93: name, version, publisher, folder, comment and size, as the installer gives them.
check_entry() {
    local package=$1 location=$2 code version entries
    code=$(property "$package" ProductCode)
    version=$(property "$package" ProductVersion)
    wine reg query "$uninstall\\$code" >"$work/arp.txt" 2>&1 || fail "no installed-programs entry $code"
    tr -d '\r' <"$work/arp.txt" | grep -E 'REG_' | sed 's/^ */  /'
    arp() { tr -d '\r' <"$work/arp.txt" | awk -v name="$1" '$1 == name { $1 = $2 = ""; sub(/^ +/, ""); print }'; }
    [ "$(arp DisplayName)" = RV93 ] || fail "installed programs: DisplayName '$(arp DisplayName)'"
    [ "$(arp DisplayVersion)" = "$version" ] || fail "installed programs: DisplayVersion '$(arp DisplayVersion)'"
    [ "$(arp Publisher)" = "The RV93 developers" ] || fail "installed programs: Publisher '$(arp Publisher)'"
    [ "$(arp InstallLocation)" = "$location" ] ||
        fail "installed programs: InstallLocation '$(arp InstallLocation)', installed in '$location'"
    [ -n "$(arp Comments)" ] && [ "$(arp Comments)" = "$(property "$package" ARPCOMMENTS)" ] ||
        fail "installed programs: Comments '$(arp Comments)'"
    [ "$(arp Size)" = "$(property "$package" ARPSIZE)" ] && [ "$(arp Size)" -gt 0 ] ||
        fail "installed programs: Size '$(arp Size)'"
    entries=$(wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { key = $0 } $1 == "DisplayName" && $3 == "RV93" { print key }')
    [ "$entries" = "$uninstall\\$code" ] || [ "$entries" = "${uninstall/HKLM/HKEY_LOCAL_MACHINE}\\$code" ] ||
        fail "installed programs named RV93: ${entries:-none}; expected $code alone"
    echo "installed programs: RV93 $version alone, $code, in $location"
}

# check_removed: no file, shortcut or registry entry of any of the products is left. The parent of
# a folder given with INSTALLDIR, which the install made, may stay if empty: it is said, removed.
check_removed() {
    local left code
    snapshot after
    # Windows Installer's own cache folder, made by the first install of any product, stays (empty).
    left=$(comm -13 "$work/files.before" "$work/files.after" | grep -vx './windows/Installer' || true)
    if [ "$left" = ./Tools ] && rmdir "$drive/Tools"; then
        echo "left: C:\\Tools, made by the install as the given folder's parent, empty (removed here)"
        left=""
    fi
    [ -z "$left" ] || fail "left in C:\\ after removal: $left"
    [ ! -e "$lnk" ] || fail "the shortcut is still there"
    for code in "${codes[@]}"; do
        ! wine reg query "$uninstall\\$code" >/dev/null 2>&1 ||
            fail "the installed-programs entry $code is still there"
        ! wine reg query "HKLM\\Software\\Classes\\Installer\\Products\\$(packed "$code")" >/dev/null 2>&1 ||
            fail "the product's key of $code is still there"
    done
    ! wine reg query 'HKLM\Software\RV93' >/dev/null 2>&1 || fail "HKLM\\Software\\RV93 is still there"
    [ "$(cat "$work/registry.after")" = "$(cat "$work/registry.before")" ] ||
        fail "registry lines naming RV93 or its product codes: $(cat "$work/registry.before") before, $(cat "$work/registry.after") after"
    echo "removed: no file, shortcut or registry entry of RV93 is left"
}

run_msiexec install /i "$msi"
[ "$code" = 0 ] || fail "msiexec /i exited with $code"
installed="$drive/Program Files/RV93"
check_files "$installed" "$zip"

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

# The entry in the installed programs: name, version, publisher, folder, comment and size in the
# uninstall key, the icon where Windows Installer keeps a product's icon (ARPPRODUCTICON), under
# the product's key.
check_entry "$msi" 'C:\Program Files\RV93\'
products="HKLM\\Software\\Classes\\Installer\\Products\\$(packed "$product")"
wine reg query "$products" >"$work/product.txt" 2>&1 || fail "no $products"
product_icon=$(tr -d '\r' <"$work/product.txt" | awk '$1 == "ProductIcon" { $1 = $2 = ""; sub(/^ +/, ""); print }')
echo "  ProductIcon (in $products): $product_icon"
[ -n "$product_icon" ] && [ -s "$(winepath -u "${product_icon%,*}")" ] ||
    fail "installed programs: the product's icon '$product_icon' is no file"

# The program the shortcut starts, as the Start menu would: no path settings of ours.
echo "== starting $target"
command wine "$target" >"$work/program.log" 2>&1 &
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

if [ -z "$other_msi" ]; then
    run_msiexec remove /x "$msi"
    [ "$code" = 0 ] || fail "msiexec /x exited with $code"
    check_removed
    echo "PASS: $(basename "$msi") installed, started and removed under Wine"
    exit 0
fi

# Another commit of the same version replaces the installed build, wherever it is.
[ "$other" != "$product" ] || fail "the other commit's installer has the same product code $product"
[ "$(property "$other_msi" ProductVersion)" = "$version" ] ||
    fail "the other commit's installer is of version $(property "$other_msi" ProductVersion), not $version"
! cmp -s <(unzip -p "$zip" RV93/RV93.exe) <(unzip -p "$other_zip" RV93/RV93.exe) ||
    fail "the other commit's RV93.exe is the first's: an upgrade would not show whose files stay"
run_msiexec upgrade /i "$other_msi"
[ "$code" = 0 ] || fail "the other commit's msiexec /i exited with $code"
check_files "$installed" "$other_zip"
check_entry "$other_msi" 'C:\Program Files\RV93\'
run_msiexec remove /x "$other_msi"
[ "$code" = 0 ] || fail "msiexec /x exited with $code"
check_removed

tools="$drive/Tools/RV93"
run_msiexec install-folder /i "$msi" 'INSTALLDIR=C:\Tools\RV93'
[ "$code" = 0 ] || fail "msiexec /i … INSTALLDIR=C:\\Tools\\RV93 exited with $code"
check_files "$tools" "$zip"
[ ! -e "$installed" ] || fail "C:\\Program Files\\RV93 is there too"
check_entry "$msi" 'C:\Tools\RV93\'
run_msiexec upgrade-folder /i "$other_msi"
[ "$code" = 0 ] || fail "the other commit's msiexec /i exited with $code"
check_files "$tools" "$other_zip"
[ ! -e "$installed" ] || fail "the upgrade went to C:\\Program Files\\RV93"
check_entry "$other_msi" 'C:\Tools\RV93\'
run_msiexec remove-folder /x "$other_msi"
[ "$code" = 0 ] || fail "msiexec /x exited with $code"
check_removed

# An older version is refused over a newer one, with the exit code of a failed install.
run_msiexec newer /i "$newer_msi"
[ "$code" = 0 ] || fail "the newer version's msiexec /i exited with $code"
check_entry "$newer_msi" 'C:\Program Files\RV93\'
run_msiexec older /i "$msi"
[ "$code" = $((1603 & 0xFF)) ] || fail "version $version over $newer_version: exit status $code, not that of 1603"
# Refused as the newer version was found (the launch condition's message goes to no log with /qn).
show_log "$work/msiexec-older.log" | grep -Fx "Property(S): WIX_DOWNGRADE_DETECTED = $newer" ||
    fail "the log of the refused install does not name the newer version's product as found"
check_entry "$newer_msi" 'C:\Program Files\RV93\'
run_msiexec remove-newer /x "$newer_msi"
[ "$code" = 0 ] || fail "msiexec /x exited with $code"
check_removed

if [ -n "$previous_msi" ]; then
    # An earlier build's installer, of another Qt, replaced by this one: the earlier files go,
    # whatever their names, and one entry stays.
    file_version() { msiinfo export "$1" File | awk -F'\t' -v name="$2" '$3 ~ ("(^|[|])" name "$") { print $5 }' | tr -d '\r'; }
    previous_qt=$(file_version "$previous_msi" Qt6Core.dll)
    new_qt=$(file_version "$msi" Qt6Core.dll)
    echo "earlier build $(basename "$previous_msi"): version $(property "$previous_msi" ProductVersion)," \
        "Qt6Core.dll $previous_qt; this one: Qt6Core.dll $new_qt"
    [ -n "$previous_qt" ] && [ -n "$new_qt" ] && [ "$previous_qt" != "$new_qt" ] ||
        fail "the File tables give Qt6Core.dll the versions '$previous_qt' and '$new_qt'"
    [ "$(printf '%s\n' "$previous_qt" "$new_qt" | sort -V | tail -n 1)" = "$new_qt" ] ||
        fail "this build's Qt6Core.dll $new_qt is older than the earlier build's $previous_qt"
    run_msiexec previous /i "$previous_msi"
    [ "$code" = 0 ] || fail "the earlier build's msiexec /i exited with $code"
    (cd "$installed" && find . -type f | sed 's|^\./||' | sort) >"$work/previous.files"
    check_entry "$previous_msi" 'C:\Program Files\RV93\'
    run_msiexec over-previous /i "$msi"
    [ "$code" = 0 ] || fail "msiexec /i over the earlier build exited with $code"
    check_files "$installed" "$zip"
    gone=$(comm -23 "$work/previous.files" "$work/installed.files" | tr '\n' ' ')
    echo "replaced the earlier build; its files not in this one, now gone: ${gone:-none}"
    check_entry "$msi" 'C:\Program Files\RV93\'
    run_msiexec remove-after-previous /x "$msi"
    [ "$code" = 0 ] || fail "msiexec /x exited with $code"
    check_removed
fi
echo "PASS: $(basename "$msi") installed, started, replaced by another commit's build, in Program Files and in a folder of its own, refused over a newer version${previous_msi:+, installed over an earlier build,} and removed under Wine"
