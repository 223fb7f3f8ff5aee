#!/usr/bin/env bash
# Runs the whole test suite once under valgrind memcheck, on the native
# build without sanitizers (preset default, RelWithDebInfo). Any memory error
# or definite leak in any test fails the run. Extra arguments go to ctest
# (for example -R plugin).
#
# ctest -T memcheck does not fail on defects by itself: valgrind's exit code
# (--error-exitcode) fails the test, and the script also fails when ctest's
# defect summary or any valgrind log reports an error.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
cmake --preset default
cmake --build --preset default

rm -f "$build"/Testing/Temporary/MemoryChecker.*.log
options="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite"
options+=" --num-callers=30 --track-origins=yes"
# Threads take turns fairly, as on a real machine: the lock tests that check
# for starvation assume so.
options+=" --fair-sched=yes"
# Leave a program's own operator new and delete alone (the GUID allocation
# test brings a replacement); the C library's allocator is still checked.
options+=" --soname-synonyms=somalloc=nouserintercepts"
# What valgrind reports in the system's own code (scripts/valgrind.supp says
# why each is no fault).
options+=" --suppressions=$PWD/scripts/valgrind.supp"
# Valgrind runs a program's threads one at a time: no store can then be
# overtaken by a load, which the litmus test's first case waits to see, and the
# 80 threads of the mostly-counted lock stress (either barrier kind) outlast
# the test's time limit (the tsan leg runs both).
skipped="StoreBufferingLitmusTest.WithoutProcessorBarriersALoadOvertakesAStore"
skipped+="|ReadWriteMutexStressTest.ManyThreadsKeepTheInvariant/MostlyCounted"
status=0
ctest --test-dir "$build" -T memcheck -E "$skipped" -j "$(nproc)" --output-on-failure --no-tests=error \
  --overwrite "MemoryCheckCommand=$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=$options" \
  "$@" 2>&1 | tee "$build/valgrind-tests.log" || status=1

if sed -n '/Memory checking results:/,$p' "$build/valgrind-tests.log" | grep -Eq ' - [0-9]+$'; then
  echo "valgrind-tests: ctest counted memory defects (see above)"
  status=1
fi
if grep -lE 'ERROR SUMMARY: [1-9]' "$build"/Testing/Temporary/MemoryChecker.*.log 2>/dev/null; then
  echo "valgrind-tests: the logs above report errors"
  status=1
fi
logs=$(ls "$build"/Testing/Temporary/MemoryChecker.*.log 2>/dev/null | wc -l)
echo "valgrind-tests: $logs test processes checked, status $status"
exit "$status"
