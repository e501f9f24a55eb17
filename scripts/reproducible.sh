# What makes two builds of one commit come out bit for bit the same, whatever their folder,
# time and umask. Sourced by scripts/build-deb.sh and scripts/windows-build.sh.
#
#   rv93_reproducible_env SOURCE_DIR
#
# sets the umask Debian's package builds use and exports SOURCE_DATE_EPOCH, the time of the last
# commit (a value already set wins: a copy of the sources without .git is handed it), which the
# compiler, Qt's resource compiler, binutils, CPack's staging and the archives take as the time
# of everything they write; TZ and the collation are fixed for the archivers.
rv93_reproducible_env() {
    local src=$1
    umask 022
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)
        if [ -z "$SOURCE_DATE_EPOCH" ]; then
            echo "SOURCE_DATE_EPOCH is not set and $src is no git checkout" >&2
            return 1
        fi
    fi
    export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
}
