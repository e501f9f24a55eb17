#!/usr/bin/env bash
# Makes the Windows installer RV93-x64.msi with wixl from the folder that goes into the zip:
# a per-machine install under Program Files\RV93, a Start-menu shortcut with the program's
# icon, and an entry in the installed programs with that icon, the version and the publisher.
# Every version has a product code of its own and all share one upgrade code, so a newer
# version replaces an older one. All codes are derived from the version and the files, and the
# summary's times from SOURCE_DATE_EPOCH, so one commit always gives the same installer.
#
# usage: scripts/windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi
#   STAGE_DIR: the folder with RV93.exe, its DLLs and plugins (scripts/windows-build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage=$(realpath "${1:?usage: windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi}")
icon=$(realpath "${2:?usage: windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi}")
output=$(realpath -m "${3:?usage: windows-msi.sh STAGE_DIR ICON.ico OUTPUT.msi}")
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH (scripts/reproducible.sh)}"
version=$(sed -n 's/^project(RV93 VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

wxs="${output%.msi}.wxs"
# wixl takes only paths relative to the folder it runs in: the descriptor's.
python3 - "$stage" "$icon" "$version" "$(dirname "$wxs")" >"$wxs" <<'PY'
import os, sys, uuid
from xml.sax.saxutils import quoteattr

stage, icon, version, base = sys.argv[1:]
# The one code all versions share: Windows Installer finds the installed version by it.
UPGRADE_CODE = "C8C0E129-1BD7-4E55-9E5B-41B9E329C302"
namespace = uuid.UUID(UPGRADE_CODE)
def code(*parts):
    return str(uuid.uuid5(namespace, "\0".join(parts))).upper()

files = sorted(os.path.relpath(os.path.join(d, f), stage).replace(os.sep, "/")
               for d, _, names in os.walk(stage) for f in names)
def ident(rel):
    return "f_" + "".join(c if c.isalnum() else "_" for c in rel)

out = []
w = out.append
w('<?xml version="1.0" encoding="utf-8"?>')
w('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">')
# A new product code for every version: a major upgrade, which removes the older version.
w(f'  <Product Id="{code("product", version)}" Name="RV93" Language="1033" '
  f'Version="{version}" Manufacturer="The RV93 developers" UpgradeCode="{UPGRADE_CODE}">')
w(f'    <Package InstallerVersion="500" '
  'Compressed="yes" InstallScope="perMachine" '
  'Description="RV93 installer" Comments="Watch a value and raise a warning or an alarm" />')
w('    <MajorUpgrade DowngradeErrorMessage="A newer version of RV93 is already installed." />')
w('    <Media Id="1" Cabinet="rv93.cab" EmbedCab="yes" />')
w(f'    <Icon Id="rv93.ico" SourceFile={quoteattr(os.path.relpath(icon, base))} />')
w('    <Property Id="ARPPRODUCTICON" Value="rv93.ico" />')
w('    <Property Id="ARPNOMODIFY" Value="1" />')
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
w('    </Feature>')
w('  </Product>')
w('</Wix>')
print("\n".join(out))
PY
rm -f "$output"
(cd "$(dirname "$wxs")" && wixl -a x64 -o "$output" "$(basename "$wxs")")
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
