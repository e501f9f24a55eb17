#!/bin/bash
# Checks the application icon, the Windows resources and the Linux desktop integration.
#
# usage: resources/check-resources.sh <build dir> <install prefix>
#
# The build dir must already be built (the icons are drawn at build time). Prints one line per
# check and exits non-zero if any of them fails.
# Needs: python3, x86_64-w64-mingw32-windres (binutils-mingw-w64-x86-64) with the host cpp,
# desktop-file-validate (desktop-file-utils), appstreamcli (appstream), cmake.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 <build dir> <install prefix>" >&2
    exit 2
fi
build=$1
prefix=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
icons="$build/icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=(256 128 64 48 32 16)

# Inside the checks every failure is handled explicitly (|| return 1): they run as if-conditions,
# where bash ignores set -e.

# Reads PNG files given as <path>=<expected size> and insists on 8-bit RGBA of that size.
png_check() {
    python3 - "$@" <<'EOF'
import struct, sys
for arg in sys.argv[1:]:
    path, size = arg.rsplit("=", 1)
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG")
    w, h, depth, colour = struct.unpack(">IIBB", head[16:26])
    if (w, h) != (int(size), int(size)) or depth != 8 or colour != 6:
        sys.exit(f"{path}: {w}x{h}, bit depth {depth}, colour type {colour}; "
                 f"want {size}x{size} 8-bit RGBA (type 6)")
EOF
}

check_rc() {
    command -v x86_64-w64-mingw32-windres >/dev/null \
        || { echo "x86_64-w64-mingw32-windres not found (binutils-mingw-w64-x86-64)"; return 1; }
    [[ -f "$icons/rv93.ico" ]] || { echo "$icons/rv93.ico missing: build first"; return 1; }
    # No MinGW compiler is needed: the host's C preprocessor does for rv93.rc.
    local windres=(x86_64-w64-mingw32-windres --preprocessor=cpp
        --include-dir "$icons" --include-dir "$here" -i "$here/rv93.rc")
    "${windres[@]}" -O coff -o "$work/rv93.res.o" || return 1
    "${windres[@]}" -O res -o "$work/rv93.res" || return 1
    # The .res is a list of entries: sizes, type, name, flags, then the data, DWORD aligned.
    python3 - "$work/rv93.res" "$here/rv93.manifest" <<'EOF' || return 1
import struct, sys
data = open(sys.argv[1], "rb").read()
manifest = open(sys.argv[2], "rb").read()

def ident(pos):
    if data[pos:pos + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2

entries = {}
pos = 0
while pos + 8 <= len(data):
    size, header = struct.unpack_from("<II", data, pos)
    rtype, p = ident(pos + 8)
    name, p = ident(p)
    entries.setdefault((rtype, name), data[pos + header:pos + header + size])
    pos = (pos + header + size + 3) & ~3

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
if entries.get((RT_MANIFEST, 1)) != manifest:
    sys.exit("no RT_MANIFEST resource 1 holding rv93.manifest")
groups = [v for (t, _), v in entries.items() if t == RT_GROUP_ICON]
if len(groups) != 1:
    sys.exit(f"{len(groups)} icon groups, want 1")
count = struct.unpack_from("<H", groups[0], 4)[0]
icons = sum(1 for (t, _) in entries if t == RT_ICON)
if count != 6 or icons != 6:
    sys.exit(f"icon group lists {count} images, {icons} icon resources; want 6")
print("RT_MANIFEST 1 and one icon group of 6 images")
EOF
}

check_manifest() {
    python3 - "$here/rv93.manifest" <<'EOF' || return 1
import sys
import xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except ET.ParseError as e:
    sys.exit(f"not well-formed: {e}")
local = lambda el: el.tag.rsplit("}", 1)[-1]
v1 = "{urn:schemas-microsoft-com:asm.v1}"
if root.tag != v1 + "assembly":
    sys.exit(f"root element is {root.tag}, want {v1}assembly")

controls = [a for a in root.iter(v1 + "assemblyIdentity")
            if a.get("name") == "Microsoft.Windows.Common-Controls"]
if len(controls) != 1 or not controls[0].get("version", "").startswith("6."):
    sys.exit("no dependency on Microsoft.Windows.Common-Controls version 6")
c = controls[0]
if (c.get("type"), c.get("publicKeyToken", "").lower()) != ("win32", "6595b64144ccf1df"):
    sys.exit("Common-Controls dependency lacks type win32 / publicKeyToken 6595b64144ccf1df")

levels = [e for e in root.iter() if local(e) == "requestedExecutionLevel"]
if len(levels) != 1:
    sys.exit(f"{len(levels)} requestedExecutionLevel elements, want 1")
if levels[0].get("level") != "asInvoker" or levels[0].get("uiAccess", "false") != "false":
    sys.exit(f"requestedExecutionLevel is {levels[0].attrib}, want asInvoker without uiAccess")

dpi = sorted({local(e) for e in root.iter() if local(e).lower() in ("dpiaware", "dpiawareness")})
if dpi:
    sys.exit(f"declares {', '.join(dpi)}")
print("well-formed; Common-Controls 6, asInvoker without uiAccess, no DPI awareness")
EOF
}

check_ico() {
    local summary
    summary=$(python3 - "$icons/rv93.ico" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", data, 0)
if reserved != 0 or kind != 1:
    sys.exit("not an icon file")
found = []
for i in range(count):
    w, h, colours, _, planes, bpp, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
    w, h = w or 256, h or 256
    if bpp != 32:
        sys.exit(f"image {i} ({w}x{h}): directory says {bpp} bpp, want 32")
    if offset + length > len(data):
        sys.exit(f"image {i} ({w}x{h}) runs past the end of the file")
    image = data[offset:offset + length]
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        iw, ih, depth, colour = struct.unpack(">IIBB", image[16:26])
        if (iw, ih) != (w, h) or depth != 8 or colour != 6:
            sys.exit(f"image {i}: PNG {iw}x{ih} depth {depth} colour type {colour}; "
                     f"want {w}x{h} 8-bit RGBA")
        form = "PNG"
    else:
        size, iw, ih, _, ibpp = struct.unpack_from("<IiiHH", image, 0)
        if size != 40 or (iw, ih) != (w, 2 * h) or ibpp != 32:
            sys.exit(f"image {i}: BMP {iw}x{ih // 2} at {ibpp} bpp; want {w}x{h} at 32 bpp")
        form = "BMP"
    found.append((w, h, form))
sizes = [w for w, h, _ in found]
if sorted(sizes, reverse=True) != [256, 128, 64, 48, 32, 16] or any(w != h for w, h, _ in found):
    sys.exit(f"images {[f'{w}x{h}' for w, h, _ in found]}, want 256,128,64,48,32,16 square")
print(f"{count} images " + ",".join(str(s) for s in sizes) + ", all 32 bpp ("
      + "/".join(sorted({f for _, _, f in found})) + ")")
EOF
) || { echo "$summary"; return 1; }
    local args=() s
    for s in "${sizes[@]}"; do args+=("$icons/rv93-$s.png=$s"); done
    png_check "${args[@]}" || return 1
    echo "$summary; rv93-<size>.png are 8-bit RGBA"
}

check_desktop() {
    command -v desktop-file-validate >/dev/null \
        || { echo "desktop-file-validate not found (desktop-file-utils)"; return 1; }
    desktop-file-validate "$here/rv93.desktop" || return 1
    # The window manager and the shell pair windows and launcher through these.
    local key
    for key in Exec=RV93 Icon=rv93 StartupWMClass=RV93; do
        grep -qx "$key" "$here/rv93.desktop" || { echo "missing $key"; return 1; }
    done
    echo "valid; Exec=RV93 Icon=rv93 StartupWMClass=RV93"
}

check_metainfo() {
    command -v appstreamcli >/dev/null || { echo "appstreamcli not found (appstream)"; return 1; }
    local metainfo=$here/org.rv93.RV93.metainfo.xml out
    # AppStream 1.0 (Debian 13) warns on a desktop application without a web page. RV93 has none
    # to name yet, so that one warning is taken as a note where the validator knows it; 0.16
    # (Debian 12) neither checks it nor knows its name. Every other finding still fails.
    local status=0
    out=$(appstreamcli validate --no-net --override=url-homepage-missing=info "$metainfo" 2>&1) \
        || status=$?
    if [[ $status -ne 0 ]] && grep -q 'not recognized' <<<"$out"; then
        status=0
        out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || status=$?
    fi
    [[ $status -eq 0 ]] || { echo "$out"; return 1; }
    # The software centre finds the program's launcher and icon through the desktop entry.
    grep -q '<launchable type="desktop-id">rv93.desktop</launchable>' "$metainfo" \
        || { echo "no launchable rv93.desktop"; return 1; }
    echo "valid (appstreamcli $(appstreamcli --version | grep -o '[0-9][0-9.]*' | head -n 1))"
}

check_install() {
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
        || { cat "$work/install.log"; return 1; }
    [[ -x "$prefix/bin/RV93" ]] || { echo "no executable $prefix/bin/RV93"; return 1; }
    [[ -f "$prefix/share/applications/rv93.desktop" ]] \
        || { echo "no $prefix/share/applications/rv93.desktop"; return 1; }
    desktop-file-validate "$prefix/share/applications/rv93.desktop" || return 1
    local args=() s png
    for s in "${sizes[@]}"; do
        png="$prefix/share/icons/hicolor/${s}x${s}/apps/rv93.png"
        [[ -f "$png" ]] || { echo "no $png"; return 1; }
        args+=("$png=$s")
    done
    png_check "${args[@]}" || return 1
    local f
    for f in share/metainfo/org.rv93.RV93.metainfo.xml share/man/man1/RV93.1; do
        [[ -f "$prefix/$f" ]] || { echo "no $prefix/$f"; return 1; }
    done
    echo "bin/RV93, share/applications/rv93.desktop, 6 hicolor icons, metainfo, manual page"
}

# The library search paths (RUNPATH and RPATH) of an ELF file as they are written, one a line.
search_paths() {
    readelf -d "$1" | sed -n 's/.*Library r\(un\)\?path: \[\(.*\)\]$/[\2]/p'
}

# An empty entry stands for the current folder, where whatever libQt6Core.so.6 lies would be
# loaded; the installed program links only the system's libraries and needs no entry at all.
check_search_path() {
    local built="$build/RV93" installed="$prefix/bin/RV93"
    if [[ "$(head -c 4 "$built" | od -An -tx1 | tr -d ' ')" != 7f454c46 ]]; then
        echo "not an ELF executable: nothing to check"
        return 0
    fi
    local paths
    paths=$(search_paths "$built") || return 1
    if grep -Eq '\[\]|\[:|::|:\]' <<<"$paths"; then
        echo "$built: an empty entry in its search path: $paths"
        return 1
    fi
    [[ -x "$installed" ]] || { echo "no executable $installed"; return 1; }
    local installed_paths
    installed_paths=$(search_paths "$installed") || return 1
    [[ -z "$installed_paths" ]] || { echo "$installed has a search path: $installed_paths"; return 1; }
    echo "build tree: ${paths:-none}; installed: none"
}

failed=0
run() {
    local name=$1 out
    if out=$("$2" 2>&1); then
        echo "PASS $name: ${out//$'\n'/; }"
    else
        echo "FAIL $name: ${out//$'\n'/; }"
        failed=1
    fi
}

run "windows resources (windres)" check_rc
run "manifest" check_manifest
run "icon file" check_ico
run "desktop entry" check_desktop
run "AppStream metainfo" check_metainfo
run "install" check_install
run "library search path" check_search_path
exit "$failed"
