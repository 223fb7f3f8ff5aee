#!/usr/bin/env bash
# Cross-builds CommonDef and its tests for 32-bit Windows (i686 MinGW) and
# runs the whole suite through CTest under Wine.
#
# The Wine server and prefix are started first (scripts/wine-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# googletest's Windows port starts a thread-local watcher thread on the first
# SCOPED_TRACE and nothing waits for it; under Wine a program can crash at
# exit while it starts (tests/support/failure_context.h takes its place).
if git grep -n 'SCOPED_TRACE(' -- tests; then
  echo "windows tests: SCOPED_TRACE above; use FailureContext (tests/support/failure_context.h)" >&2
  exit 1
fi

cmake --preset mingw
cmake --build --preset mingw

source scripts/wine-session.sh

ctest --preset mingw "$@"
