#!/usr/bin/env bash
# Cross-builds CommonDef and its tests for 32-bit Windows (i686 MinGW) and
# runs the whole suite through CTest under Wine.
#
# The Wine server and prefix are started first (scripts/wine-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset mingw
cmake --build --preset mingw

source scripts/wine-session.sh

ctest --preset mingw "$@"
