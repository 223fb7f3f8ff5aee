#!/usr/bin/env bash
# The format and lint checks that CI runs; both exit 0 only when nothing is
# found.
#
#   scripts/lint.sh format   clang-format-14 --dry-run --Werror over every tracked
#                            C and C++ file (.clang-format)
#   scripts/lint.sh tidy     clang-tidy-14 over every tracked C and C++ source
#                            file (.clang-tidy, tests/.clang-tidy), every finding
#                            an error
#
# tidy configures two builds for their compile_commands.json alone (nothing is
# compiled): build/lint/native (clang-14, with the tests, examples and
# benchmarks) and build/lint/mingw (the 32-bit Windows cross build). The files
# that only the Windows build compiles are checked with the MinGW commands,
# parsed by clang for the MinGW target with the MinGW compiler's own C++
# headers. A tracked source that neither build compiles (a separate example
# project, a file only the sanitizer builds take) is checked with the public
# headers, src/ and tests/support on its include path.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${LINT_JOBS:-$(nproc)}

tracked() { git ls-files -- "$@"; }

check_format() {
  if ! tracked '*.c' '*.cpp' '*.h' | xargs -r clang-format-14 --dry-run --Werror; then
    echo "format: the lines above differ from .clang-format (clang-format-14 -i FILE rewrites a file)" >&2
    return 1
  fi
  echo "format: every tracked C and C++ file is formatted as .clang-format says"
}

# files_of BUILD: the tracked files that BUILD's compile_commands.json compiles,
# relative to the source folder.
files_of() {
  sed -n 's|^  "file": "'"$PWD"'/\(.*\)",\{0,1\}$|\1|p' "$1/compile_commands.json" | sort -u
}

# run_tidy ARGS... -- FILES: clang-tidy ARGS over FILES, $jobs at a time;
# the output of a file with findings is printed whole.
run_tidy() {
  local args=()
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  shift
  (($# > 0)) || return 0
  # shellcheck disable=SC2016  # expanded by the inner shell
  printf '%s\n' "$@" |
    xargs -r -n 1 -P "$jobs" sh -c 'out=$(clang-tidy-14 --quiet --warnings-as-errors="*" "$@" 2>&1) ||
                                     { printf "%s\n" "$out"; exit 1; }' tidy "${args[@]}"
}

# write_commands BUILD GENERATED FILES...: a compile_commands.json in BUILD
# that compiles FILES with the public headers, the generated ones in
# GENERATED, src/ and tests/support.
write_commands() {
  local build=$1 generated=$2 file compiler separator=""
  shift 2
  mkdir -p "$build"
  {
    echo "["
    for file in "$@"; do
      compiler="clang++-14 -std=c++17"
      [[ $file == *.c ]] && compiler="clang-14 -std=c11"
      # The MSVC-ABI host and its plugin are freestanding Windows programs.
      [[ $file == examples/msvc_host/* ]] && compiler+=" --target=i686-pc-windows-msvc -ffreestanding"
      printf '%s  {"directory": "%s", "file": "%s/%s", "command": "%s -Iinclude -I%s -Isrc -Itests/support -c %s"}' \
        "$separator" "$PWD" "$PWD" "$file" "$compiler" "$generated" "$file"
      separator=$',\n'
    done
    printf '\n]\n'
  } >"$build/compile_commands.json"
}

check_tidy() {
  local native=build/lint/native mingw=build/lint/mingw
  cmake -S . -B "$native" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCOMMONDEF_BUILD_TESTS=ON -DCOMMONDEF_BUILD_EXAMPLES=ON -DCOMMONDEF_BUILD_BENCHMARKS=ON >/dev/null
  cmake -S . -B "$mingw" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-w64-mingw32.cmake" >/dev/null

  # clang does not know the GCC-only -fno-keep-inline-dllexport that CMake
  # gives MinGW compiles; the MinGW commands are read from a copy without it.
  local mingw_tidy=build/lint/mingw-tidy
  mkdir -p "$mingw_tidy"
  sed 's/ -fno-keep-inline-dllexport//g' "$mingw/compile_commands.json" >"$mingw_tidy/compile_commands.json"
  local mingw_cxx mingw_args=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=--sysroot=/usr/i686-w64-mingw32
                              --extra-arg=-nostdinc++)
  mingw_cxx=$(sed -n 's/^  "command": "\([^ ]*++[^ ]*\) .*/\1/p' "$mingw/compile_commands.json" | head -n 1)
  local dir
  while read -r dir; do
    mingw_args+=("--extra-arg=-isystem$dir")
  done < <("$mingw_cxx" -E -v -x c++ /dev/null 2>&1 | sed -n 's|^ \(/.*/include/c++.*\)$|\1|p')

  local sources native_files mingw_files
  sources=$(tracked '*.c' '*.cpp' | sort)
  native_files=$(files_of "$native")
  mingw_files=$(comm -23 <(files_of "$mingw") <(echo "$native_files"))
  local in_native in_mingw rest
  in_native=$(comm -12 <(echo "$sources") <(echo "$native_files"))
  in_mingw=$(comm -12 <(echo "$sources") <(echo "$mingw_files"))
  rest=$(comm -23 <(echo "$sources") <(printf '%s\n' "$native_files" "$mingw_files" | sort -u))

  local status=0
  # shellcheck disable=SC2086  # one file name a word; none has a space
  run_tidy -p "$native" -- $in_native || status=1
  # shellcheck disable=SC2086
  run_tidy -p "$mingw_tidy" "${mingw_args[@]}" -- $in_mingw || status=1
  # shellcheck disable=SC2086
  write_commands build/lint/other "$native/include" $rest
  # shellcheck disable=SC2086
  run_tidy -p build/lint/other -- $rest || status=1
  local count
  count=$(printf '%s\n' "$in_native" "$in_mingw" "$rest" | grep -c .)
  if ((status == 0)); then
    echo "tidy: no finding in $count files ($(echo "$in_mingw" | grep -c .) of them as the Windows build compiles them)"
  else
    echo "tidy: findings above" >&2
  fi
  return "$status"
}

case ${1:-} in
  format) check_format ;;
  tidy) check_tidy ;;
  *) echo "usage: $0 format|tidy" >&2; exit 2 ;;
esac
