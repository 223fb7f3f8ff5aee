#!/usr/bin/env bash
# Compares the ABI of the Linux libraries (RelWithDebInfo build of the
# default preset) with the baselines in abi/, using abigail-tools.
#
#   scripts/abi-check.sh            check; fails on a change hosts may notice
#   scripts/abi-check.sh --refresh  write the current ABI as the new baseline
#
# abidiff's exit code is a set of bits: 1 error, 2 usage error, 4 ABI change,
# 8 incompatible change. Bit 8 (a removed function or variable, a changed
# vtable, ...) always fails. Bit 4 alone fails as well unless the change only
# adds functions or variables: abidiff rates a changed layout of a record or
# an exported class (a field added, widened or moved) as bit 4, and for a host
# that is as incompatible as a removed function.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=check
case "${1:-}" in
  "") ;;
  --refresh) mode=refresh ;;
  *) echo "usage: $0 [--refresh]" >&2; exit 2 ;;
esac

cmake --preset default >/dev/null
cmake --build --preset default --target CommonDef LogUtility

# Only what the exported interface reaches, without build paths or line
# numbers, so that the baseline changes only when the ABI does.
abidw_options=(--exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs
               --type-id-style hash)

failed=0
for library in CommonDef LogUtility; do
  binary=$(readlink -f "build/default/lib/lib${library}.so")
  baseline="abi/lib${library}.abi"
  if [[ $mode == refresh ]]; then
    abidw "${abidw_options[@]}" --out-file "$baseline" "$binary"
    echo "$baseline: written from ${binary##*/}"
    continue
  fi

  status=0
  report=$(abidiff "$baseline" "$binary") || status=$?
  if (( status == 0 )); then
    echo "$library: ABI as in $baseline"
  elif (( status & 3 )); then
    echo "$library: abidiff could not compare (exit code $status)" >&2
    failed=1
  elif (( status & 8 )); then
    printf '%s: INCOMPATIBLE ABI change against %s:\n%s\n' "$library" "$baseline" "$report" >&2
    failed=1
  elif grep -Eq '[1-9][0-9]* (Removed|Changed)' <<<"$report"; then
    printf '%s: ABI change against %s that may break hosts:\n%s\n' "$library" "$baseline" "$report" >&2
    failed=1
  else
    printf '%s: compatible additions against %s (refresh the baseline to keep them):\n%s\n' \
      "$library" "$baseline" "$report"
  fi
done
exit "$failed"
