#!/usr/bin/env bash
# Makes the Windows installer RV93-x64.msi with wixl from the folder that goes into the zip:
# a per-machine install under Program Files\RV93 or the INSTALLDIR given, which is remembered,
# a Start-menu shortcut with the program's icon, and an entry in the installed programs with
# that icon, the version, the publisher, the folder and the size. Every build of another commit
# has a product code of its own and all share one upgrade code, so any other build of the same
# or a newer version replaces the installed one. All codes are derived from the version, the
# commit and the files, and the summary's times from SOURCE_DATE_EPOCH, so one commit always
# gives the same installer. The File table carries the version and language of every file that
# has a version resource.
#
# usage: scripts/windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi
#   STAGE_DIR: the folder with RV93.exe, its DLLs and plugins (scripts/windows-build.sh)
# The commit is the sources' HEAD, or RV93_COMMIT where the sources are no git checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage=$(realpath "${1:?usage: windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi}")
icon=$(realpath "${2:?usage: windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi}")
output=$(realpath -m "${3:?usage: windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi}")
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH (scripts/reproducible.sh)}"
version=$(sed -n 's/^project(RV93 VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
commit=${RV93_COMMIT:-$(git -C "$root" rev-parse HEAD 2>/dev/null || true)}
[ -n "$commit" ] || { echo "set RV93_COMMIT: $root is no git checkout" >&2; exit 1; }

wxs="${output%.msi}.wxs"
# wixl takes only paths relative to the folder it runs in: the descriptor's.
# Beside it, the queries that give the File table what wixl leaves out (see below).
python3 - "$stage" "$icon" "$version" "$commit" "$(dirname "$wxs")" "${output%.msi}.sql" >"$wxs" <<'PY'
import os, struct, sys, uuid
from xml.sax.saxutils import quoteattr

stage, icon, version, commit, base, queries = sys.argv[1:]
# The one code all versions share: Windows Installer finds the installed version by it.
UPGRADE_CODE = "C8C0E129-1BD7-4E55-9E5B-41B9E329C302"
namespace = uuid.UUID(UPGRADE_CODE)
def code(*parts):
    return str(uuid.uuid5(namespace, "\0".join(parts))).upper()

files = sorted(os.path.relpath(os.path.join(d, f), stage).replace(os.sep, "/")
               for d, _, names in os.walk(stage) for f in names)
def ident(rel):
    return "f_" + "".join(c if c.isalnum() else "_" for c in rel)

def version_resource(path):
    """(file version, languages) from a PE file's version resource, or None."""
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    plus = struct.unpack_from("<H", data, optional)[0] == 0x20B
    directories = optional + (112 if plus else 96)
    if struct.unpack_from("<I", data, directories - 4)[0] < 3:
        return None
    rsrc = struct.unpack_from("<I", data, directories + 16)[0]
    table = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
             for i in range(sections)]
    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"{path}: address {rva:#x} in no section")
    if not rsrc:
        return None
    root = offset(rsrc)
    def entries(at):
        named, ids = struct.unpack_from("<HH", data, at + 12)
        return [struct.unpack_from("<II", data, at + 16 + 8 * i) for i in range(named + ids)]
    entry = next((e for e in entries(root) if e[0] == 16), None)  # RT_VERSION
    if entry is None:
        return None
    for _ in range(2):  # its first name, then its first language
        entry = entries(root + (entry[1] & 0x7FFFFFFF))[0]
    rva, size = struct.unpack_from("<II", data, root + entry[1])
    info = data[offset(rva):offset(rva) + size]
    def block(at):  # VS_VERSIONINFO, StringFileInfo, VarFileInfo, Var: key, value, children
        length, value_length, kind = struct.unpack_from("<HHH", info, at)
        end = at + 6
        while info[end:end + 2] != b"\0\0":
            end += 2
        key = info[at + 6:end].decode("utf-16le")
        value_at = (end + 2 + 3) & ~3
        value = info[value_at:value_at + value_length * (2 if kind == 1 else 1)]
        children, child = [], (value_at + len(value) + 3) & ~3
        while child + 6 <= at + length:
            children.append(block(child))
            child = (child + struct.unpack_from("<H", info, child)[0] + 3) & ~3
        return key, value, children
    key, fixed, children = block(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError(f"{path}: a version resource without VS_FIXEDFILEINFO")
    ms, ls = struct.unpack_from("<II", fixed, 8)
    languages = [lang for k, _, vars in children if k == "VarFileInfo"
                 for name, value, _ in vars if name == "Translation"
                 for lang in struct.unpack_from(f"<{len(value) // 2}H", value)[::2]]
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}", languages

out = []
w = out.append
w('<?xml version="1.0" encoding="utf-8"?>')
w('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">')
# A new product code for every version and commit: a major upgrade, which removes the
# installed build, also one of the same version.
w(f'  <Product Id="{code("product", version, commit)}" Name="RV93" Language="1033" '
  f'Version="{version}" Manufacturer="The RV93 developers" UpgradeCode="{UPGRADE_CODE}">')
w(f'    <Package InstallerVersion="500" '
  'Compressed="yes" InstallScope="perMachine" '
  'Description="RV93 installer" Comments="Watch a value and raise a warning or an alarm" />')
w('    <MajorUpgrade DowngradeErrorMessage="A newer version of RV93 is already installed." />')
# The folder of the installed build, from the value its component wrote, so that an upgrade or
# a removal goes where it went; a folder given on the command line still wins, so it is kept
# before the search and put back after it; the installed programs' entry is told the folder
# once it is resolved. Sequence numbers, as wixl misplaces "After" and orders "Before"
# differently from one run to the next.
w('    <Property Id="INSTALLDIR"><RegistrySearch Id="installed_folder" Root="HKLM" '
  'Key="Software\\RV93" Name="InstallDir" Type="raw" Win64="yes" /></Property>')
w('    <CustomAction Id="keep_given_folder" Property="GIVEN_INSTALLDIR" Value="[INSTALLDIR]" />')
w('    <CustomAction Id="use_given_folder" Property="INSTALLDIR" Value="[GIVEN_INSTALLDIR]" />')
w('    <CustomAction Id="publish_folder" Property="ARPINSTALLLOCATION" Value="[INSTALLDIR]" />')
for sequence in ("InstallUISequence", "InstallExecuteSequence"):
    w(f'    <{sequence}>')
    w('      <Custom Action="keep_given_folder" Sequence="49" />')
    w('      <Custom Action="use_given_folder" Sequence="51">GIVEN_INSTALLDIR</Custom>')
    if sequence == "InstallExecuteSequence":
        w('      <Custom Action="publish_folder" Sequence="1001" />')
    w(f'    </{sequence}>')
w('    <Media Id="1" Cabinet="rv93.cab" EmbedCab="yes" />')
w(f'    <Icon Id="rv93.ico" SourceFile={quoteattr(os.path.relpath(icon, base))} />')
w('    <Property Id="ARPPRODUCTICON" Value="rv93.ico" />')
w('    <Property Id="ARPNOMODIFY" Value="1" />')
w('    <Property Id="ARPCOMMENTS" Value="Watch a value and raise a warning or an alarm" />')
kib = sum((os.path.getsize(os.path.join(stage, r)) + 1023) // 1024 for r in files)
w(f'    <Property Id="ARPSIZE" Value="{kib}" />')
w('    <Directory Id="TARGETDIR" Name="SourceDir">')
w('      <Directory Id="ProgramFiles64Folder">')
w('        <Directory Id="INSTALLDIR" Name="RV93">')
subdirs = sorted({os.path.dirname(r) for r in files if "/" in r})
def components(prefix, indent):
    for rel in files:
        if os.path.dirname(rel) != prefix:
            continue
        i = ident(rel)
        w(f'{indent}<Component Id="c{i[1:]}" Guid="{code("component", rel)}" Win64="yes">')
        w(f'{indent}  <File Id="{i}" Name={quoteattr(os.path.basename(rel))} '
          f'Source={quoteattr(os.path.relpath(os.path.join(stage, rel), base))} KeyPath="yes" />')
        w(f'{indent}</Component>')
components("", "          ")
w(f'          <Component Id="c_folder" Guid="{code("component", "folder")}" Win64="yes">')
w('            <RegistryValue Root="HKLM" Key="Software\\RV93" Name="InstallDir" Type="string" '
  'Value="[INSTALLDIR]" KeyPath="yes" />')
w('          </Component>')
for sub in subdirs:
    w(f'          <Directory Id="d_{ident(sub)[2:]}" Name={quoteattr(sub)}>')
    components(sub, "            ")
    w('          </Directory>')
w('        </Directory>')
w('      </Directory>')
w('      <Directory Id="ProgramMenuFolder" />')
w('    </Directory>')
# The shortcut is a component of its own, kept by a registry value, as Windows Installer wants
# for a shortcut; uninstalling removes both.
w('    <DirectoryRef Id="ProgramMenuFolder">')
w(f'      <Component Id="c_shortcut" Guid="{code("component", "shortcut")}" Win64="yes">')
w('        <Shortcut Id="startmenu" Name="RV93" Description="Watch a value and raise a warning '
  'or an alarm" Target="[INSTALLDIR]RV93.exe" WorkingDirectory="INSTALLDIR" Icon="rv93.ico" />')
w('        <RegistryValue Root="HKLM" Key="Software\\RV93" Name="shortcut" Type="integer" '
  'Value="1" KeyPath="yes" />')
w('      </Component>')
w('    </DirectoryRef>')
w('    <Feature Id="RV93" Title="RV93" Level="1">')
for rel in files:
    w(f'      <ComponentRef Id="c{ident(rel)[1:]}" />')
w('      <ComponentRef Id="c_shortcut" />')
w('      <ComponentRef Id="c_folder" />')
w('    </Feature>')
w('  </Product>')
w('</Wix>')
print("\n".join(out))

# wixl writes neither the File table's version and language nor, for MajorUpgrade, the
# attribute that lets the same version replace the installed one; and it writes an MsiFileHash
# row for every file, where Windows Installer wants them for unversioned files only. These
# queries put that right once wixl has run.
sql = ["DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'",
       # 0x1: migrate the features, as wixl has it; 0x200: up to this version included.
       "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) "
       f"VALUES ('{{{UPGRADE_CODE}}}', '{version}', {0x1 | 0x200}, 'WIX_UPGRADE_DETECTED')"]
for rel in files:
    found = version_resource(os.path.join(stage, rel))
    if found is None:
        continue
    number, languages = found
    sql.append(f"UPDATE `File` SET `Version` = '{number}', "
               f"`Language` = '{','.join(map(str, languages))}' WHERE `File` = '{ident(rel)}'")
    sql.append(f"DELETE FROM `MsiFileHash` WHERE `File_` = '{ident(rel)}'")
with open(queries, "w") as f:
    f.write("\n".join(sql) + "\n")
PY
rm -f "$output"
(cd "$(dirname "$wxs")" && wixl -a x64 -o "$output" "$(basename "$wxs")")
queries=()
while read -r query; do
    queries+=(-q "$query")
done <"${output%.msi}.sql"
msibuild "$output" "${queries[@]}"
# wixl writes the time it ran into the summary's "created" and "last saved", and a random
# package code as its revision number. The times become SOURCE_DATE_EPOCH, the code one derived
# from the installer's contents: changed in place, in the summary stream's property set.
python3 - "$output" "$SOURCE_DATE_EPOCH" <<'PY'
import hashlib, struct, sys, uuid
path, epoch = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
# The summary information property set: its header, then the format id of the summary.
fmtid = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
start = data.find(b"\xfe\xff\x00\x00")
while start >= 0 and data[start + 28:start + 44] != fmtid:
    start = data.find(b"\xfe\xff\x00\x00", start + 1)
if start < 0:
    sys.exit("no summary information in " + path)
section = start + struct.unpack_from("<I", data, start + 44)[0]
count = struct.unpack_from("<I", data, section + 4)[0]
filetime = (epoch + 11644473600) * 10_000_000
patched = 0
for i in range(count):
    pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
    if pid in (12, 13):  # created, last saved
        at = section + offset
        if struct.unpack_from("<I", data, at)[0] != 0x40:  # VT_FILETIME
            sys.exit(f"summary property {pid} is no time")
        struct.pack_into("<Q", data, at + 4, filetime)
        patched += 1
    if pid == 9:  # revision number: the package code, "{...}" as a string
        revision = section + offset
if patched != 2:
    sys.exit(f"found {patched} of the summary's two times")
kind, length = struct.unpack_from("<II", data, revision)
if kind != 0x1E or length != 39:
    sys.exit("the summary's revision number is no package code")
data[revision + 8:revision + 8 + 38] = b"0" * 38
package = uuid.uuid5(uuid.UUID("C8C0E129-1BD7-4E55-9E5B-41B9E329C302"),
                     "package\0" + hashlib.sha256(data).hexdigest())
data[revision + 8:revision + 8 + 38] = ("{" + str(package).upper() + "}").encode()
open(path, "wb").write(data)
PY
echo "$output: $(stat -c %s "$output") bytes"
