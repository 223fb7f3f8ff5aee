# Sourced by the scripts that run Windows programs, after the preset mingw
# (or the one named by windows_preset, such as mingw64) is configured: the
# Wine prefix of the project's own (build/<preset>/wineprefix; the variables
# come from the build, build/<preset>/commondef-env.sh), with its server and
# services started up front and stopped when the sourcing script exits.
#
# Wine's background services inherit the output pipe of whatever starts them,
# and a caller such as CTest would wait for them after every program; started
# here, detached from any pipe, they are already running when the programs do.
#
# The sourcing script's "wine" starts its programs through scripts/wine-run.sh,
# as CTest does: the start Wine needs, its error messages into
# build/<preset>/wine-errors.log.
source "build/${windows_preset:-mingw}/commondef-env.sh"
export "${commondef_wine_environment[@]}"
mkdir -p "$WINEPREFIX"
commondef_wine_run=("$PWD/scripts/wine-run.sh" "$(type -P wine)")
wine() { "${commondef_wine_run[@]}" "$@"; }
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
