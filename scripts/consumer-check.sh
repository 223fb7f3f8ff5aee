#!/usr/bin/env bash
# Installs CommonDef into a fresh prefix, then configures, builds and runs
# examples/consumer against nothing but that prefix.
#
#   scripts/consumer-check.sh native   Linux: through find_package and through pkg-config
#   scripts/consumer-check.sh mingw    32-bit Windows: cross-built, run under Wine
#                                      with the installed bin/ on WINEPATH
#   scripts/consumer-check.sh mingw64  64-bit Windows: the same with the x86_64
#                                      build, under wine64
#
# Given a PREFIX as well, it checks that installed tree instead of making one
# (an unpacked package, or /usr with the .deb installed; scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

leg=${1:-}
case "$leg" in
  native) preset=default ;;
  mingw) preset=mingw toolchain=cmake/i686-w64-mingw32.cmake other_toolchain=cmake/x86_64-w64-mingw32.cmake bits=32 ;;
  mingw64) preset=mingw64 toolchain=cmake/x86_64-w64-mingw32.cmake other_toolchain=cmake/i686-w64-mingw32.cmake bits=64 ;;
  *) echo "usage: $0 native|mingw|mingw64 [PREFIX]" >&2; exit 2 ;;
esac

work="$PWD/build/consumer/$leg"
rm -rf "$work"
cmake --preset "$preset" >/dev/null
if [[ -n ${2:-} ]]; then
  prefix=$(realpath "$2")
  fresh_prefix=false
else
  prefix="$work/prefix"
  fresh_prefix=true
  cmake --build --preset "$preset" --target CommonDef LogUtility
  cmake --install "build/$preset" --prefix "$prefix" >/dev/null
fi
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "build/$preset/CMakeCache.txt")
# shellcheck source=/dev/null  # written by the configure step above
source "build/$preset/commondef-env.sh"

fail() { echo "consumer check ($leg): $*" >&2; exit 1; }

headers=("${commondef_public_headers[@]}")
expected=("${headers[@]/#/include/CommonDef/}"
          "$libdir/cmake/CommonDef/CommonDefConfig.cmake"
          "$libdir/cmake/CommonDef/CommonDefConfigVersion.cmake"
          "$libdir/cmake/CommonDef/CommonDefTargets.cmake"
          "$libdir/pkgconfig/CommonDef.pc" "$libdir/pkgconfig/LogUtility.pc")
if [[ $leg == native ]]; then
  for library in CommonDef LogUtility; do
    expected+=("$libdir/lib$library.so" "$libdir/lib$library.so.1" "$libdir/lib$library.so.1.0.0")
  done
else
  expected+=(bin/CommonDef.dll bin/LogUtility.dll "$libdir/libCommonDef.dll.a" "$libdir/libLogUtility.dll.a")
  # shellcheck disable=SC2154  # set by commondef-env.sh
  for runtime in "${commondef_runtime_dlls[@]}"; do
    expected+=("bin/${runtime##*/}")
  done
fi
for file in "${expected[@]}"; do
  [[ -e "$prefix/$file" ]] || fail "the install lacks $file"
done
[[ $(ls "$prefix/include/CommonDef" | wc -l) -eq ${#headers[@]} ]] ||
  fail "include/CommonDef/ holds more than the public headers: $(ls "$prefix/include/CommonDef")"
if $fresh_prefix; then
  [[ $(ls "$prefix/include") == CommonDef ]] || fail "include/ holds more than CommonDef/: $(ls "$prefix/include")"
fi
echo "install layout as expected in $prefix"

configure=(-S examples/consumer -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_PREFIX_PATH="$prefix")
if [[ $leg != native ]]; then
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix")
fi
cmake "${configure[@]}" >/dev/null
found=$(sed -n 's/^CommonDef_DIR:PATH=//p' "$work/build/CMakeCache.txt")
[[ $found == "$prefix/$libdir/cmake/CommonDef" ]] || fail "find_package took CommonDef from '$found'"
if [[ $leg != native ]]; then
  # A host of the other pointer width must not take this install.
  if cmake -S examples/consumer -B "$work/other-width" -G Ninja -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_TOOLCHAIN_FILE="$PWD/$other_toolchain" \
    >"$work/other-width.log" 2>&1; then
    fail "a host of the other pointer width found the ${bits}-bit install ($other_toolchain)"
  fi
  grep -q "CommonDefConfig.cmake, version: 1.0.0 (${bits}bit)" "$work/other-width.log" ||
    fail "the other pointer width failed for another reason than the width: $(cat "$work/other-width.log")"
  echo "a host of the other pointer width refuses the ${bits}-bit install"
fi
cmake --build "$work/build"

if [[ $leg == native ]]; then
  readelf -d "$prefix/$libdir/libCommonDef.so.1.0.0" | grep -q 'SONAME.*\[libCommonDef.so.1\]' ||
    fail "libCommonDef.so.1.0.0 does not carry the SONAME libCommonDef.so.1"
  echo "== consumer built with find_package(CommonDef)"
  "$work/build/consumer"

  export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
  [[ $(pkg-config --modversion CommonDef) == 1.0.0 ]] || fail "pkg-config gives version $(pkg-config --modversion CommonDef)"
  # shellcheck disable=SC2046  # the flags are separate words
  c++ -std=c++17 examples/consumer/consumer.cpp $(pkg-config --cflags --libs CommonDef LogUtility) \
    -o "$work/consumer-pkg-config"
  echo "== consumer built with pkg-config --cflags --libs CommonDef LogUtility"
  LD_LIBRARY_PATH="$prefix/$libdir" "$work/consumer-pkg-config"
else
  windows_preset=$preset
  source scripts/wine-session.sh
  # The installed bin/ alone: it holds the runtime DLLs as well.
  echo "== consumer.exe built with find_package(CommonDef), run under Wine"
  WINEPATH="Z:$prefix/bin" wine "$work/build/consumer.exe" </dev/null
fi
echo "consumer check ($leg): passed"
