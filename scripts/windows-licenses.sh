#!/usr/bin/env bash
# Puts the licences of the libraries the Windows zip and installer carry into STAGE_DIR/licenses:
# Debian's copyright files of the packages they come from (Qt's lists every part built into its
# DLLs; GCC's holds the GCC Runtime Library Exception; MinGW-w64's the winpthreads licence), the
# GNU licences those files refer to, and SOURCES.txt, which says where the sources of each
# library are. Fails for a DLL in the stage that it has no licence for.
# What the Qt DLLs were built from is read from the Qt install they come from (QT_DIR), not from
# the host's packages: its SOURCE.txt names the Debian source package and the fixes applied, and
# its version must be the install's own. Without that, or when they disagree, it fails.
#
# usage: scripts/windows-licenses.sh STAGE_DIR QT_DIR        (scripts/windows-build.sh)
set -euo pipefail
usage="usage: windows-licenses.sh STAGE_DIR QT_DIR"
stage=$(realpath "${1:?$usage}")
qt_dir=$(realpath "${2:?$usage}")
qt_package=qt6-base-dev
gcc_package=gcc-mingw-w64-x86-64-posix-runtime
mingw_package=mingw-w64-x86-64-dev
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"; }

unknown=$(cd "$stage" && find . -iname '*.dll' -printf '%f\n' | sort |
    grep -vE '^(Qt6[A-Za-z]+|qwindows|qmodernwindowsstyle|libstdc\+\+-6|libgcc_s_seh-1|libwinpthread-1)\.dll$' || true)
[ -z "$unknown" ] || { echo "no licence known for: $unknown" >&2; exit 1; }

# SOURCE.txt's first line: "qt6-base VERSION (Debian N, source package NAME)", then the fixes.
qt_source_txt="$qt_dir/SOURCE.txt"
[ -s "$qt_source_txt" ] || { echo "no $qt_source_txt: cannot tell what the Qt DLLs were built from" >&2; exit 1; }
read -r qt_source qt_version qt_rest < <(head -n 1 "$qt_source_txt")
qt_debian=$(sed -n '1s/.*(Debian \([0-9][0-9]*\),.*/\1/p' "$qt_source_txt")
qt_built=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$qt_dir/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake" 2>/dev/null || true)
if [ -z "$qt_source" ] || [ -z "$qt_version" ] || [ -z "$qt_debian" ] || [ -z "$qt_built" ] ||
    [ "${qt_version%%+*}" != "$qt_built" ]; then
    echo "cannot tell what the Qt DLLs were built from: $qt_source_txt says '$(head -n 1 "$qt_source_txt")'," \
        "the install is Qt '${qt_built:-unknown}'" >&2
    exit 1
fi
qt_fixes=$(sed -n 's/^  \(.*\)$/        \1/p' "$qt_source_txt")
[ -n "$qt_fixes" ] || qt_fixes="        (none)"

licenses="$stage/licenses"
rm -rf "$licenses" && mkdir -p "$licenses"
cp /usr/share/doc/$qt_package/copyright "$licenses/Qt.txt"
cp /usr/share/doc/$gcc_package/copyright "$licenses/GCC-runtime.txt"
cp /usr/share/doc/$mingw_package/copyright "$licenses/MinGW-w64.txt"
# Those the copyright files name for the parts that are built into the DLLs.
for text in LGPL-3 GPL-3 GPL-2 Apache-2.0; do
    cp "/usr/share/common-licenses/$text" "$licenses/$text.txt"
done

read -r gcc_source gcc_version < <(source_of $gcc_package)
read -r mingw_source mingw_version < <(source_of $mingw_package)
gcc_built_from=$(dpkg-query -W -f='${Built-Using}' $gcc_package | sed 's/ (= / /; s/)$//')
cat >"$licenses/SOURCES.txt" <<EOF
RV93 for Windows carries these libraries beside RV93.exe. Each was built from a source package
of Debian $qt_debian, which Debian keeps in its archive; on Debian, \`apt-get source NAME=VERSION\`
fetches it.

Qt6*.dll, platforms\\qwindows.dll, styles\\qmodernwindowsstyle.dll
    Qt $qt_built (qtbase), cross-built with MinGW-w64 as shared libraries from the source package
    $qt_source $qt_version of Debian $qt_debian: its upstream tarball with the fixes from later Qt
    releases that Debian applies (listed below), without its patches for Debian's own packaging.
    Licence: the GNU Lesser General Public License version 3 (LGPL-3.txt, which adds to
    GPL-3.txt). Qt.txt is Debian's copyright file of that source package: the licences of all
    its parts, among them the libraries built into the DLLs (zlib, PCRE2, libpng, HarfBuzz,
    FreeType, double-conversion, md4c and others).
    Debian's fixes applied:
$qt_fixes

libstdc++-6.dll, libgcc_s_seh-1.dll
    The runtime libraries of GCC, from the source package $gcc_source $gcc_version, which
    builds them from $gcc_built_from.
    Licence: the GNU General Public License version 3 (GPL-3.txt) with the GCC Runtime Library
    Exception version 3.1, whose text is in GCC-runtime.txt, Debian's copyright file of it.

libwinpthread-1.dll
    winpthreads, of MinGW-w64, from the source package $mingw_source $mingw_version.
    Licence: in MinGW-w64.txt, Debian's copyright file of it, under
    "Files: mingw-w64-libraries/winpthreads/*".

The copyright files name the GNU and Apache licences as files under /usr/share/common-licenses/
of a Debian system: those texts are LGPL-3.txt, GPL-3.txt, GPL-2.txt and Apache-2.0.txt here.
EOF
