#!/usr/bin/env bash
# Keeps the README's "Using CommonDef from your code" honest:
# - the code block after the line "<!-- file: PATH -->" must be PATH's text;
# - the shell block after the line "<!-- run: NAME -->" is run as written,
#   from the top of the tree, for each NAME given (linux, windows, windows64).
#
#   scripts/readme-check.sh linux windows windows64
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "readme check: $*" >&2; exit 1; }

# The fenced block that follows the marker line $1 in README.md.
block_after() {
  awk -v marker="$1" '
    $0 == marker { found = 1; next }
    found && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }
  ' README.md
}

while read -r path; do
  diff -u "$path" <(block_after "<!-- file: $path -->") >/dev/null ||
    fail "README.md does not show the current text of $path (diff $path against its block)"
  echo "README.md shows $path as it is"
done < <(sed -n 's/^<!-- file: \(.*\) -->$/\1/p' README.md)

for name in "$@"; do
  commands=$(block_after "<!-- run: $name -->")
  [[ -n $commands ]] || fail "README.md has no block marked <!-- run: $name -->"
  echo "== README commands ($name)"
  if [[ $name == windows || $name == windows64 ]]; then
    # The Windows blocks configure their preset first, so the session's
    # environment file exists before Wine is started.
    windows_preset=mingw
    [[ $name == windows64 ]] && windows_preset=mingw64
    cmake --preset "$windows_preset" >/dev/null
    # The server of an earlier block's prefix ends before the next one starts.
    if [[ -n ${WINEPREFIX:-} ]]; then wineserver -k || true; fi
    source scripts/wine-session.sh
  fi
  bash -euxo pipefail -c "$commands"
done
echo "readme check: passed"
