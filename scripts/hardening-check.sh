#!/usr/bin/env bash
# Reads the hardening back from the binaries a release ships, as
# scripts/package-check.sh left the packages in build/packages/<leg>/ (run it
# first; cmake/CommonDefLibrary.cmake says which flags give what):
#
#   scripts/hardening-check.sh native   the two libraries of the runtime .deb:
#                                       Debian's hardening-check (stack
#                                       protector, _FORTIFY_SOURCE, RELRO,
#                                       BIND_NOW) and no hardening-* tag from
#                                       lintian -I
#   scripts/hardening-check.sh mingw    every DLL in the win32 ZIP: ASLR
#                                       (DYNAMIC_BASE with relocations),
#                                       NX_COMPAT, no section both writable
#                                       and executable; CommonDef.dll and
#                                       LogUtility.dll marked NO_SEH, and no
#                                       DLL of the ZIP putting a handler on
#                                       the exception chain (%fs:0)
#   scripts/hardening-check.sh mingw64  every DLL in the win64 ZIP: the same
#                                       but NO_SEH (x64 has no exception
#                                       chain), and HIGH_ENTROPY_VA with an
#                                       image base above 4 GB
#
# hardening-check runs without its control-flow test: that wants the CET note
# (.note.gnu.property), which the linker writes only when every object has
# it, and Debian 12's crti.o and crtn.o (glibc) have none (so the libraries
# are built without CET markers, cmake/CommonDefLibrary.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."

leg=${1:-}
case "$leg" in
  native) ;;
  mingw) platform=win32 objdump=i686-w64-mingw32-objdump ;;
  mingw64) platform=win64 objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "usage: $0 native|mingw|mingw64" >&2; exit 2 ;;
esac

fail() { echo "hardening check ($leg): $*" >&2; exit 1; }

packages=build/packages/$leg
[[ -d $packages ]] || fail "no $packages: run scripts/package-check.sh $leg first"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

if [[ $leg == native ]]; then
  runtime_deb=$(echo "$packages"/libcommondef1_*.deb)
  [[ -f $runtime_deb ]] || fail "no runtime .deb in $packages"
  dpkg-deb -x "$runtime_deb" "$unpacked"
  libraries=("$unpacked"/usr/lib/libCommonDef.so.1.*.* "$unpacked"/usr/lib/libLogUtility.so.1.*.*)
  hardening-check --nocfprotection "${libraries[@]}" || fail "hardening-check fails the libraries of ${runtime_deb##*/}"
  tags=$(lintian -I "$runtime_deb" 2> >(grep -v '^running with root privileges' >&2) | grep ' hardening-' || true)
  [[ -z $tags ]] || fail "lintian -I reports hardening tags:"$'\n'"$tags"
  echo "lintian -I: no hardening-* tag for ${runtime_deb##*/}"
else
  archive=$(echo "$packages"/CommonDef-*-"$platform".zip)
  [[ -f $archive ]] || fail "no $platform ZIP in $packages"
  cmake -E chdir "$unpacked" cmake -E tar xf "$PWD/$archive"
  dlls=("$unpacked"/*/bin/*.dll)
  [[ ${#dlls[@]} -eq 5 ]] || fail "the ZIP's bin/ holds ${#dlls[@]} DLLs, not 5"
  for dll in "${dlls[@]}"; do
    name=${dll##*/}
    headers=$("$objdump" -p "$dll")
    characteristics=$(awk '/^DllCharacteristics/ { on = 1; next } on && /^\t+[A-Z_]+$/ { print $1; next } { on = 0 }' <<<"$headers")
    summary="$name: $(xargs <<<"$characteristics")"
    wanted=(DYNAMIC_BASE NX_COMPAT)
    [[ $platform == win64 ]] && wanted+=(HIGH_ENTROPY_VA)
    [[ $platform == win32 && $name =~ ^(CommonDef|LogUtility)\.dll$ ]] && wanted+=(NO_SEH)
    for flag in "${wanted[@]}"; do
      grep -qx "$flag" <<<"$characteristics" || fail "$name lacks $flag (it has ${summary#*: })"
    done
    relocations_size=$(awk '$1 == "Entry" && $2 == "5" { print $4 }' <<<"$headers")
    ((16#${relocations_size:-0} > 0)) ||
      fail "$name has no base relocations: DYNAMIC_BASE would not move it"
    if [[ $platform == win64 ]]; then
      image_base=$(awk '/^ImageBase/ { print $2 }' <<<"$headers")
      ((16#$image_base > 16#ffffffff)) || fail "$name has its image base at $image_base, below 4 GB"
    fi
    writable_code=$("$objdump" -h "$dll" | awk '/^ +[0-9]+ / { name = $2; next } /CODE/ && !/READONLY/ { print name }')
    [[ -z $writable_code ]] || fail "$name has sections both writable and executable: $writable_code"
    if [[ $platform == win32 ]]; then
      chain=$("$objdump" -d "$dll" | grep -E '%fs:0x0([^0-9a-fx]|$)' || true)
      [[ -z $chain ]] || fail "$name reads or writes the exception chain (%fs:0), so it may register a handler:"$'\n'"$chain"
      summary+=", nothing on the exception chain"
    fi
    echo "$summary"
  done
fi
echo "hardening check ($leg): passed"
