#!/usr/bin/env bash
# Copies the sources of this checkout into DEST as a fresh clone has them, with no build folder
# of an earlier run: in a git work tree the tracked files and the untracked ones git does not
# ignore, without .git; in a copy without .git (CI's roots, a copy made by this script) every
# file but the folders .gitignore names. DEST is made when missing.
#
# A tracked file that is missing from the work tree stops the copy before anything is written,
# with its name: a copy without it would build, or fail to build, something that is not the
# commit, and say nothing of why.
#
#   usage: scripts/copy-sources.sh [--touch] [--exclude DIR]... DEST
#     --touch        the copied files get the time of the copy, not their own
#     --exclude DIR  leave out DIR (a folder inside the sources, such as a build's output)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd -P)
extract=()
excludes=()
while [ $# -gt 1 ]; do
    case $1 in
        --touch) extract+=(--touch); shift ;;
        --exclude) excludes+=("$(realpath -m "$2")"); shift 2 ;;
        *) break ;;
    esac
done
[ $# -eq 1 ] && [ "${1#-}" = "$1" ] ||
    { echo "usage: scripts/copy-sources.sh [--touch] [--exclude DIR]... DEST" >&2; exit 2; }
dest=$1

# Paths relative to the sources, to leave out; only those inside the sources matter.
relative_excludes=()
for dir in ${excludes[@]+"${excludes[@]}"}; do
    case $dir/ in
        "$src"/*/) relative_excludes+=("${dir#"$src"/}") ;;
    esac
done

# A checkout of its own, not a copy that happens to lie inside some other work tree.
if command -v git >/dev/null &&
    [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
    missing=$(git -C "$src" ls-files --deleted)
    if [ -n "$missing" ]; then
        echo "scripts/copy-sources.sh: tracked files missing from the work tree $src:" >&2
        sed 's/^/  /' <<<"$missing" >&2
        echo "restore them (git checkout -- FILE) or commit their removal (git rm FILE)" >&2
        exit 1
    fi
    list() {
        local path dir
        git -C "$src" ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' path; do
                for dir in ${relative_excludes[@]+"${relative_excludes[@]}"}; do
                    case $path in "$dir"/*) continue 2 ;; esac
                done
                printf '%s\0' "$path"
            done
    }
    mkdir -p "$dest"
    list | tar -C "$src" --null --verbatim-files-from -T - -cf - |
        tar -C "$dest" ${extract[@]+"${extract[@]}"} -xf -
else
    # What .gitignore names, by hand.
    patterns=(--exclude=./.git --exclude='./build*' --exclude=./.cache --exclude=__pycache__
        --exclude=./compile_commands.json)
    for dir in ${relative_excludes[@]+"${relative_excludes[@]}"}; do
        patterns+=(--exclude="./$dir")
    done
    mkdir -p "$dest"
    tar -C "$src" "${patterns[@]}" -cf - . | tar -C "$dest" ${extract[@]+"${extract[@]}"} -xf -
fi
