#!/usr/bin/env bash
# Checks what the Windows DLLs of a build import against the allow-list
# abi/windows-imports.allowed: CommonDef.dll, LogUtility.dll and the MinGW
# runtime DLLs shipped beside them, which the Windows builds name
# (commondef_runtime_dlls in build/<preset>/commondef-env.sh). Windows 7 SP1
# is the oldest Windows the DLLs load on, and its loader refuses a whole DLL
# that names one function its system DLLs lack, before any code of the DLL
# runs; so every function a DLL takes from a system DLL must be in the list,
# which holds only functions that Windows 7 SP1 has. An api-ms-win-* import
# (an API set that Windows 7 lacks) fails whatever the list says. Prints
# every import that is not allowed, one a line, in the list's own form.
#
#   scripts/import-check.sh                 the DLLs of build/mingw (32-bit)
#   scripts/import-check.sh FOLDER...       the DLLs in each FOLDER (a build's
#                                           bin/, an installed bin/)
set -euo pipefail
cd "$(dirname "$0")/.."

allowed=abi/windows-imports.allowed
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(build/mingw/bin)

# "dll function" pairs, dll names in lower case, as the list holds them.
imports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/^\tDLL Name: /{ dll = tolower($3); next }
         /^$/ { dll = "" }
         dll != "" && /^\t[ 0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $NF }'
}

# The runtime DLLs' file names, from every build configured here (a folder
# holds those of the build it comes from; a native build names none).
declare -A runtime_dlls=()
for environment in build/*/commondef-env.sh; do
  [[ -f $environment ]] || continue
  # shellcheck disable=SC1090  # written by the build
  source "$environment"
  # shellcheck disable=SC2154  # set by commondef-env.sh
  for path in "${commondef_runtime_dlls[@]}"; do runtime_dlls[${path##*/}]=1; done
done
[[ ${#runtime_dlls[@]} -gt 0 ]] ||
  { echo "import check: no Windows build names its runtime DLLs (build/*/commondef-env.sh)" >&2; exit 1; }

status=0
checked=0
for folder in "${folders[@]}"; do
  for dll in CommonDef.dll LogUtility.dll "${!runtime_dlls[@]}"; do
    [[ -f $folder/$dll ]] || continue
    checked=$((checked + 1))
    pairs=$(imports "$folder/$dll" | sort -u)
    [[ -n $pairs ]] || { echo "import check: $folder/$dll lists no imports" >&2; status=1; continue; }
    refused=$(awk 'NR == FNR { if ($0 !~ /^#/ && NF == 2) { if ($2 == "*") any[tolower($1)] = 1; else ok[tolower($1) " " $2] = 1 }; next }
                   !($1 in any) && !(($1 " " $2) in ok)' "$allowed" - <<<"$pairs")
    if grep -q '^api-ms-win-' <<<"$pairs"; then
      echo "import check: $folder/$dll imports an API set that Windows 7 lacks:" >&2
      grep '^api-ms-win-' <<<"$pairs" >&2
      status=1
    fi
    if [[ -n $refused ]]; then
      echo "import check: $folder/$dll imports what $allowed does not allow:" >&2
      printf '%s\n' "$refused" >&2
      status=1
    fi
  done
done
[[ $checked -gt 0 ]] || { echo "import check: no DLL found in ${folders[*]}" >&2; exit 1; }
[[ $status -eq 0 ]] && echo "import check: $checked DLLs import only what $allowed allows"
exit "$status"
