#!/usr/bin/env bash
# Checks the run paths of every ELF file under the given folders (default:
# every build tree under build/, installed prefixes included): no RUNPATH or
# RPATH may hold an empty element or a relative one. The dynamic loader
# resolves such an element against the current directory, so a library
# planted in whatever folder a program runs in would be loaded. Absolute
# folders and $ORIGIN-based ones pass.
#
#   scripts/runpath-check.sh [FOLDER...]
set -euo pipefail
cd "$(dirname "$0")/.."

folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(build)

checked=0
bad=0
while IFS= read -r -d '' file; do
  # ELF files only: the first four bytes are 0x7F 'E' 'L' 'F'.
  [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]] || continue
  checked=$((checked + 1))
  while IFS= read -r runpath; do
    IFS=: read -r -a elements <<<"$runpath:"
    # A trailing ':' above makes read see every element, the empty last one
    # of "a:" included; the element after it is dropped.
    for element in "${elements[@]}"; do
      case "$element" in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *)
          echo "$file: run path [$runpath] holds the element '$element'" >&2
          bad=$((bad + 1)) ;;
      esac
    done
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "${folders[@]}" -type f -size +0 \( -perm -u+x -o -name '*.so*' -o -name '*.o' -o -name '*.a' \) -print0)

echo "run paths of $checked ELF files checked, $bad bad elements"
[[ $checked -gt 0 ]] || { echo "no ELF file under ${folders[*]}" >&2; exit 1; }
[[ $bad -eq 0 ]]
