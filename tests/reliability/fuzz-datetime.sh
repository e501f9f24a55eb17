#!/bin/sh
# Builds the date-time fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in BUILD_DIR and
# runs it for a bounded number of inputs from a fixed seed. Exits non-zero on any crash.
#
# usage: fuzz-datetime.sh [BUILD_DIR [RUNS]]
set -eu

build_dir=${1:-${TMPDIR:-/tmp}/rv93-fuzz}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
runs=${2:-200000}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

generator=
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator="-G Ninja"
fi
# shellcheck disable=SC2086 # the generator option is two words or none
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" $generator \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV93_FUZZ=ON -DRV93_BENCHMARKS=OFF -DBUILD_TESTING=ON
cmake --build "$build_dir" --target fuzz_datetime

corpus=$(mktemp -d "${TMPDIR:-/tmp}/rv93-fuzz-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
# The program's own settings as seeds: the fallback pattern and a day-first one.
printf '\000\000\000\000\000\000\000\000\001/\000:\000m/d/yy\000h:mm:ss' >"$corpus/fallback"
printf '\200\062\011\105\074\001\000\000\001.\000.\000dd.MM.yyyy\000HH:mm:ss' >"$corpus/day-first"

cd "$build_dir"
TZ=${TZ:-Europe/Berlin} UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/tests/reliability/fuzz_datetime" -seed=1 -runs="$runs" -max_len=256 \
    -print_final_stats=1 "$corpus"
