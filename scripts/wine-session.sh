# Sourced by the scripts that run Windows programs: a Wine prefix of the
# project's own (build/mingw/wineprefix), with its server and services
# started up front and stopped when the sourcing script exits.
#
# Wine's background services inherit the output pipe of whatever starts them,
# and a caller such as CTest would wait for them after every program; started
# here, detached from any pipe, they are already running when the programs do.
export WINEPREFIX="$PWD/build/mingw/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
