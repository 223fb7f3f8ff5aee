#!/usr/bin/env bash
# Cross-builds CommonDef and its tests for 32-bit Windows (i686 MinGW) and
# runs the whole suite through CTest under Wine.
#
# Wine's background services inherit the output pipe of whatever starts them,
# and CTest would wait for them after every test; so the Wine server and the
# prefix are started first, detached, and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset mingw
cmake --build --preset mingw

export WINEPREFIX="$PWD/build/mingw/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT

ctest --preset mingw "$@"
