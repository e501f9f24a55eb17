# Unpacks a ready Qt for Windows (a .tar.xz of its install folder) into the cache, once per
# tarball. Sourced by scripts/windows-build.sh.
#
#   rv93_unpack_qt TARBALL CACHE_DIR      prints the install folder inside the cache
#
# The folder is marked complete only once all of it is there: a later build trusts a marked
# folder without looking inside. Callers take the printed folder through $(...), where set -e
# does not stop a failed command, so every step is checked here and a failure returns 1 with
# nothing left behind.
rv93_unpack_qt() {
    local tarball=$1 cache=$2 stamp dir
    stamp=$(stat -c '%s-%Y' "$tarball") || return 1
    dir="$cache/qt6-mingw-from-$(basename "$tarball" .tar.xz)-$stamp"
    if [ ! -f "$dir/.complete" ]; then
        rm -rf "$dir" && mkdir -p "$dir" || return 1
        tar -xf "$tarball" -C "$dir" || { rm -rf "$dir"; return 1; }
        touch "$dir/.complete" || { rm -rf "$dir"; return 1; }
    fi
    echo "$dir/qt6-mingw"
}
