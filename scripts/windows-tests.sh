#!/usr/bin/env bash
# Cross-builds CommonDef and its tests for Windows with MinGW and runs the
# whole suite through CTest under Wine:
#
#   scripts/windows-tests.sh [ctest flags]          32-bit (preset mingw, i686)
#   scripts/windows-tests.sh mingw64 [ctest flags]  64-bit (preset mingw64,
#                                                   x86_64, under wine64)
#
# The Wine server and prefix are started first (scripts/wine-session.sh).
# Wine's own error messages of the run are kept in build/<preset>/wine-errors.log
# (scripts/wine-run.sh); when a test fails, the script shows them.
set -euo pipefail
cd "$(dirname "$0")/.."

# googletest's Windows port starts a thread-local watcher thread on the first
# SCOPED_TRACE and nothing waits for it; under Wine a program can crash at
# exit while it starts (tests/support/failure_context.h takes its place).
if git grep -n 'SCOPED_TRACE(' -- tests; then
  echo "windows tests: SCOPED_TRACE above; use FailureContext (tests/support/failure_context.h)" >&2
  exit 1
fi

windows_preset=mingw
if [[ ${1:-} == mingw || ${1:-} == mingw64 ]]; then
  windows_preset=$1
  shift
fi

cmake --preset "$windows_preset"
cmake --build --preset "$windows_preset"

wine_log=build/$windows_preset/wine-errors.log
rm -f "$wine_log"
source scripts/wine-session.sh

status=0
ctest --preset "$windows_preset" "$@" || status=$?
if [[ $status -ne 0 && -s $wine_log ]]; then
  echo "windows tests: Wine's error messages of this run ($wine_log), the last 40:"
  tail -n 40 "$wine_log"
fi
exit "$status"
