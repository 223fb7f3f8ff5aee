#!/usr/bin/env bash
# Builds the release packages of one leg (scripts/make-packages.sh, from the
# build of its preset), checks each one's file list against the list
# kept in packaging/, then uses them as a host would:
#
#   scripts/package-check.sh native   .tar.gz and the .deb pair: lintian over
#                                     the .debs, the consumer project against
#                                     the unpacked .tar.gz and against the .debs
#                                     installed with dpkg -i; then that dpkg -r,
#                                     and dpkg -P after a second install, leave
#                                     no trace (needs root)
#   scripts/package-check.sh mingw    the win32 .zip, unpacked: no DLL with
#                                     debug sections, the DLLs' version
#                                     resources, the consumer project and the
#                                     MSVC-ABI host against it
#   scripts/package-check.sh mingw64  the same for the win64 .zip
#
# The packages are left in build/packages/<leg>/.
set -euo pipefail
cd "$(dirname "$0")/.."

leg=${1:-}
case "$leg" in
  native) preset=default ;;
  mingw) preset=mingw platform=win32 objdump=i686-w64-mingw32-objdump ;;
  mingw64) preset=mingw64 platform=win64 objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "usage: $0 native|mingw|mingw64" >&2; exit 2 ;;
esac

fail() { echo "package check ($leg): $*" >&2; exit 1; }

out="$PWD/build/packages/$leg"
scripts/make-packages.sh "$preset" "$out"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")

# The files (and links) of an archive or .deb, one path a line, sorted,
# without the archive's top folder. The API reference's pages are one line,
# html/..., beside its html/index.html.
pages_as_one() { sed -E '/\/html\/index\.html$/!s#^(.*/html/).+#\1...#' | sort -u; }
archive_files() { cmake -E tar tf "$1" | sed -e 's|^[^/]*/||' -e '/\/$/d' -e '/^$/d' | pages_as_one; }
deb_files() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed -e 's|^\./||' -e '/\/$/d' -e '/^$/d' | pages_as_one; }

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
  runtime_deb=$(echo "$out"/libcommondef1_"$version"-[0-9]*_*.deb)
  dev_deb=$(echo "$out"/libcommondef-dev_"$version"-[0-9]*_*.deb)
  check_contents "$archive" CommonDef-Linux.tar.gz.files archive_files
  check_contents "$runtime_deb" libcommondef1.deb.files deb_files
  check_contents "$dev_deb" libcommondef-dev.deb.files deb_files

  cmake -E chdir "$unpacked" cmake -E tar xf "$archive"
  scripts/consumer-check.sh native "$unpacked/CommonDef-$version-Linux"

  lintian --fail-on error,warning "$runtime_deb" "$dev_deb" 2> >(grep -v '^running with root privileges' >&2) ||
    fail "lintian rejects the .deb packages"
  echo "lintian: no error or warning in ${runtime_deb##*/}, ${dev_deb##*/}"

  debs=(libcommondef-dev libcommondef1)
  for package in "${debs[@]}"; do
    [[ -z $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) ]] ||
      fail "dpkg knows $package already; purge it first"
  done
  # no_trace HOW: after dpkg HOW, dpkg knows neither package and none of
  # their files is left.
  no_trace() {
    local package file
    for package in "${debs[@]}"; do
      [[ -z $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) ]] ||
        fail "after dpkg $1, $package is in state $(dpkg-query -W -f '${db:Status-Status}' "$package")"
    done
    for file in /usr/include/CommonDef /usr/lib/libCommonDef.so.1 /usr/lib/pkgconfig/CommonDef.pc \
        /usr/share/doc/libcommondef1 /usr/share/doc/libcommondef-dev /usr/share/lintian/overrides/libcommondef1; do
      [[ ! -e $file ]] || fail "dpkg $1 left $file behind"
    done
    echo "dpkg $1: no trace of ${debs[*]}"
  }
  trap 'dpkg --purge "${debs[@]}" >/dev/null 2>&1' EXIT
  dpkg -i "$runtime_deb" "$dev_deb"
  scripts/consumer-check.sh native /usr
  dpkg -r "${debs[@]}"
  no_trace -r
  dpkg -i "$runtime_deb" "$dev_deb" >/dev/null
  dpkg -P "${debs[@]}"
  no_trace -P
  trap - EXIT
else
  archive="$out/CommonDef-$version-$platform.zip"
  check_contents "$archive" "CommonDef-$platform.zip.files" archive_files

  cmake -E chdir "$unpacked" cmake -E tar xf "$archive"
  prefix="$unpacked/CommonDef-$version-$platform"
  for dll in "$prefix"/bin/*.dll; do
    ! "$objdump" -h "$dll" | grep -q ' \.debug_' ||
      fail "${dll##*/} in the ZIP carries debug sections: $("$objdump" -h "$dll" | grep -o '\.debug_[a-z_]*' | tr '\n' ' ')"
  done
  echo "no DLL in the ZIP carries a .debug_* section"
  # version_resource_check comes from the same build (tests/version/).
  cmake --build --preset "$preset" --target version_resource_check
  (
    windows_preset=$preset
    source scripts/wine-session.sh
    cd "$prefix/bin"
    wine "$OLDPWD/build/$preset/bin/version_resource_check.exe" "$version" CommonDef.dll LogUtility.dll </dev/null
  ) || fail "the packaged DLLs do not carry version $version"
  scripts/import-check.sh "$prefix/bin"
  scripts/consumer-check.sh "$preset" "$prefix"
  scripts/msvc-host-check.sh "$preset" "$prefix"
fi
echo "package check ($leg): passed"
