#!/bin/sh
# Configures (if needed) and builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in BUILD_DIR, then runs the tests: all but the valgrind run.
# Exits non-zero on any failure: a finding of either sanitizer fails the test it occurs in.
#
# usage: run-sanitized.sh BUILD_DIR
set -eu

build_dir=${1:?usage: run-sanitized.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

generator=
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator="-G Ninja"
fi
# Benchmarks measure nothing useful under the sanitizers.
# shellcheck disable=SC2086 # the generator option is two words or none
cmake -S "$source_dir" -B "$build_dir" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRV93_SANITIZE=ON -DRV93_BENCHMARKS=OFF -DBUILD_TESTING=ON
cmake --build "$build_dir" --parallel

# Child processes started by the tests (the start-up fixture, the program) inherit these.
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0
LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

jobs=$(nproc 2>/dev/null || echo 2)
# Everything, the desktop tests on their X servers too, but the valgrind run: valgrind cannot
# run a program built with AddressSanitizer. The desktop tests' programs record whole allocation
# stacks: Qt's libraries keep no frame pointers, and without them a leak inside Qt shows only the
# library's name, which lsan.supp cannot tell from a leak of the program's own. That unwinder is
# far too slow for the long run, which keeps the fast one; twelve frames reach from the
# allocation to the Qt function that made it.
ctest --test-dir "$build_dir" -E rv93_valgrind_shutdown -LE e2e --output-on-failure \
    --parallel "$jobs"
ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0:malloc_context_size=12 \
    ctest --test-dir "$build_dir" -E rv93_valgrind_shutdown -L e2e --output-on-failure \
    --parallel "$jobs"
