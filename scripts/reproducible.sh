# What makes two builds of one commit of the Windows zip and installer come out bit for bit the
# same, whatever their folder, time and umask. Sourced by scripts/windows-build.sh (the Debian
# packages get the same from dpkg-buildpackage and debhelper).
#
#   rv93_reproducible_env SOURCE_DIR
#
# sets the umask Debian's package builds use and exports SOURCE_DATE_EPOCH, the time of the last
# commit (a value already set wins: a copy of the sources without .git is handed it), which the
# compiler, Qt's resource compiler, binutils and the archives take as the time of everything
# they write; TZ and the collation are fixed for the archivers.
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

#   rv93_reproducible_build_dir BUILD_DIR
#
# Qt's resource compiler writes SOURCE_DATE_EPOCH into its output as every file's time, but the
# build does not know that it depends on it: after a new commit, the resources of an earlier
# build would keep the earlier commit's time. So a build folder remembers the time it was built
# for, and a new one drops the compiled resources, which the build then makes again.
rv93_reproducible_build_dir() {
    local build=$1 stamp="$1/source-date-epoch"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ] && [ -d "$build" ]; then
        find "$build" -path '*/.rcc/qrc_*.cpp' -delete
    fi
    mkdir -p "$build"
    echo "$SOURCE_DATE_EPOCH" >"$stamp"
}
