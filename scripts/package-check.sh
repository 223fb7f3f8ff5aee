#!/usr/bin/env bash
# Builds the release packages of one leg with cpack (cmake/CommonDefPackaging.cmake),
# from the build of its preset, checks each one's file list against the list
# kept in packaging/, then uses them as a host would:
#
#   scripts/package-check.sh native   .tar.gz and the .deb pair: the consumer
#                                     project against the unpacked .tar.gz, and
#                                     against the .debs installed with dpkg -i
#                                     (removed again with dpkg -r; needs root)
#   scripts/package-check.sh mingw    the win32 .zip, unpacked: the DLLs'
#                                     version resources, the consumer project
#                                     and the MSVC-ABI host against it
#
# The packages are left in build/packages/<leg>/.
set -euo pipefail
cd "$(dirname "$0")/.."

leg=${1:-}
case "$leg" in
  native) preset=default ;;
  mingw) preset=mingw ;;
  *) echo "usage: $0 native|mingw" >&2; exit 2 ;;
esac

fail() { echo "package check ($leg): $*" >&2; exit 1; }

out="$PWD/build/packages/$leg"
rm -rf "$out"
cmake --preset "$preset" >/dev/null
# cpack installs the build as it is: build the libraries (and on Windows the
# import libraries) first.
cmake --build --preset "$preset" --target CommonDef LogUtility
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")
cpack --config "build/$preset/CPackConfig.cmake" -B "$out" >/dev/null

# The files (and links) of an archive or .deb, one path a line, sorted,
# without the archive's top folder.
archive_files() { cmake -E tar tf "$1" | sed -e 's|^[^/]*/||' -e '/\/$/d' -e '/^$/d' | sort; }
deb_files() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed -e 's|^\./||' -e '/\/$/d' | sort; }

# check_contents PACKAGE LIST FILES...: the package's files are the list's.
check_contents() {
  local package=$1 list=$2
  diff -u <(sed -e "s/@VERSION@/$version/g" -e '/^#/d' "packaging/$list" | sort) <("${@:3}" "$package") ||
    fail "${package##*/} does not hold what packaging/$list lists (- listed, + packaged)"
  echo "${package##*/}: holds what packaging/$list lists"
}

unpacked="$out/unpacked"
mkdir -p "$unpacked"
if [[ $leg == native ]]; then
  archive="$out/CommonDef-$version-Linux.tar.gz"
  runtime_deb=$(echo "$out"/libcommondef1_"$version"_*.deb)
  dev_deb=$(echo "$out"/libcommondef-dev_"$version"_*.deb)
  check_contents "$archive" CommonDef-Linux.tar.gz.files archive_files
  check_contents "$runtime_deb" libcommondef1.deb.files deb_files
  check_contents "$dev_deb" libcommondef-dev.deb.files deb_files

  cmake -E chdir "$unpacked" cmake -E tar xf "$archive"
  scripts/consumer-check.sh native "$unpacked/CommonDef-$version-Linux"

  debs=(libcommondef-dev libcommondef1)
  for package in "${debs[@]}"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) != installed ]] ||
      fail "$package is installed already; remove it first"
  done
  # Purged as well, so that dpkg keeps no record of them (the ldconfig
  # trigger leaves a removed library package in state config-files).
  trap 'dpkg -r "${debs[@]}" >/dev/null 2>&1; dpkg --purge "${debs[@]}" >/dev/null 2>&1' EXIT
  dpkg -i "$runtime_deb" "$dev_deb"
  scripts/consumer-check.sh native /usr
  dpkg -r "${debs[@]}"
  dpkg --purge "${debs[@]}" >/dev/null
  trap - EXIT
  for file in /usr/include/CommonDef /usr/lib/libCommonDef.so.1; do
    [[ ! -e $file ]] || fail "dpkg -r left $file behind"
  done
else
  archive="$out/CommonDef-$version-win32.zip"
  check_contents "$archive" CommonDef-win32.zip.files archive_files

  cmake -E chdir "$unpacked" cmake -E tar xf "$archive"
  prefix="$unpacked/CommonDef-$version-win32"
  # version_resource_check comes from the same build (tests/version/).
  cmake --build --preset mingw --target version_resource_check
  (
    source scripts/wine-session.sh
    cd "$prefix/bin"
    wine "$OLDPWD/build/mingw/bin/version_resource_check.exe" "$version" CommonDef.dll LogUtility.dll </dev/null
  ) || fail "the packaged DLLs do not carry version $version"
  scripts/consumer-check.sh mingw "$prefix"
  scripts/msvc-host-check.sh "$prefix"
fi
echo "package check ($leg): passed"
