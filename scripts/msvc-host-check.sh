#!/usr/bin/env bash
# Installs the 32-bit Windows build into a fresh prefix, then builds the C
# host of examples/msvc_host in the MSVC ABI (clang-14, lld-link /safeseh,
# no MinGW runtime) against the installed CommonDef.lib and LogUtility.lib,
# twice: with cdecl and with stdcall (-mrtd) as the default calling
# convention. Each build runs under Wine from a folder that holds only what
# the install put into bin/, the host and its plugin. Fails on any failure.
# With mingw64 first, the same for x64 (x86_64-pc-windows-msvc, the 64-bit
# build, wine64), built once: x64 has one calling convention.
#
#   scripts/msvc-host-check.sh [mingw64]          against a fresh install of
#                                                 build/mingw (build/mingw64)
#   scripts/msvc-host-check.sh [mingw64] PREFIX   against an installed tree,
#                                                 such as the unpacked ZIP
#                                                 (scripts/package-check.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

windows_preset=mingw
if [[ ${1:-} == mingw || ${1:-} == mingw64 ]]; then
  windows_preset=$1
  shift
fi
if [[ $windows_preset == mingw64 ]]; then
  target=x86_64-pc-windows-msvc machine=i386:x86-64 variants=(cdecl)
  link_flags=()
  kernel32_exports='ExitProcess\nGetStdHandle\nWriteFile'
else
  target=i686-pc-windows-msvc machine=i386 variants=(cdecl stdcall)
  link_flags=(/safeseh)
  kernel32_exports='ExitProcess@4\nGetStdHandle@4\nWriteFile@20'
fi

work="$PWD/build/msvc-host/$windows_preset"
rm -rf "$work"
mkdir -p "$work"

fail() { echo "msvc host check: $*" >&2; exit 1; }

cmake --preset "$windows_preset" >/dev/null
if [[ -n ${1:-} ]]; then
  prefix=$(realpath "$1")
else
  prefix="$work/prefix"
  cmake --build --preset "$windows_preset" --target CommonDef LogUtility
  cmake --install "build/$windows_preset" --prefix "$prefix" >/dev/null
fi
for file in lib/CommonDef.lib lib/LogUtility.lib lib/CommonDef.def lib/LogUtility.def; do
  [[ -f "$prefix/$file" ]] || fail "the install lacks $file"
done

cc=(clang-14 --target=$target -ffreestanding -O1 -Wall -Wextra -Werror -I "$prefix/include/CommonDef")
link=(lld-link-14 /nologo "${link_flags[@]}" /nodefaultlib)

# The header's layout assertions as an MSVC compiler lays the records out,
# whatever packing the host has set around the include.
for pack in 1 2 4 8; do
  printf '#pragma pack(push, %s)\n#include "CommonDef.h"\n#pragma pack(pop)\n' "$pack" |
    "${cc[@]}" -fsyntax-only -x c - || fail "CommonDef.h does not compile under #pragma pack($pack)"
done

# On x86 kernel32's stdcall names are decorated in the .def and undecorated
# on import (-k); x64 names are plain.
printf "LIBRARY kernel32.dll\nEXPORTS\n$kernel32_exports\n" >"$work/kernel32.def"
llvm-dlltool-14 -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"

source scripts/wine-session.sh
unset WINEPATH

for variant in "${variants[@]}"; do
  flags=()
  [[ $variant == stdcall ]] && flags=(-mrtd)
  out="$work/$variant"
  run="$out/run"
  mkdir -p "$run"
  "${cc[@]}" "${flags[@]}" -c examples/msvc_host/msvc_host.c -o "$out/msvc_host.obj"
  "${cc[@]}" "${flags[@]}" -c examples/msvc_host/msvc_plugin.c -o "$out/msvc_plugin.obj"
  "${link[@]}" /dll /noentry /out:"$run/msvc_plugin.dll" "$out/msvc_plugin.obj"
  "${link[@]}" /entry:mainCRTStartup /subsystem:console /out:"$run/msvc_host.exe" "$out/msvc_host.obj" \
    "$prefix/lib/CommonDef.lib" "$prefix/lib/LogUtility.lib" "$work/kernel32.lib"

  imports=$(x86_64-w64-mingw32-objdump -p "$run/msvc_host.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  [[ $imports == "CommonDef.dll KERNEL32.dll LogUtility.dll " || $imports == "CommonDef.dll LogUtility.dll kernel32.dll " ]] ||
    fail "msvc_host.exe ($variant) imports $imports"

  cp "$prefix"/bin/* "$run/"
  echo "== msvc_host.exe, $variant by default, run under Wine from $run"
  (cd "$run" && wine msvc_host.exe </dev/null) || fail "msvc_host.exe ($variant) failed (exit code $?)"
done
echo "msvc host check: passed"
