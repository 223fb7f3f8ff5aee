#!/usr/bin/env bash
# Makes the release packages of one preset with cpack
# (cmake/CommonDefPackaging.cmake) into FOLDER: configures the preset, builds
# what the packages hold (the libraries, on Windows their import libraries,
# the API reference) and runs cpack over that build.
#
#   scripts/make-packages.sh PRESET FOLDER
#
# scripts/package-check.sh checks the packages; scripts/reproducibility-check.sh
# makes them again elsewhere with this same script and compares.
set -euo pipefail
cd "$(dirname "$0")/.."

[[ $# -eq 2 ]] || { echo "usage: $0 PRESET FOLDER" >&2; exit 2; }
preset=$1 folder=$2

rm -rf "$folder"
cmake --preset "$preset" >/dev/null
# cpack installs the build as it is: build the libraries (and on Windows the
# import libraries) and the API reference (doxygen) first.
grep -q '^COMMONDEF_DOXYGEN:FILEPATH=/' "build/$preset/CMakeCache.txt" || {
  echo "make-packages ($preset): no doxygen: the packages carry the API reference (apt-get install doxygen)" >&2
  exit 1
}
cmake --build --preset "$preset" --target CommonDef LogUtility commondef_docs
cpack --config "build/$preset/CPackConfig.cmake" -B "$folder" >/dev/null
