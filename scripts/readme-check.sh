#!/usr/bin/env bash
# Keeps the README's "Using CommonDef from your code" honest:
# - the code block after the line "<!-- file: PATH -->" must be PATH's text;
# - the shell block after the line "<!-- run: NAME -->" is run as written,
#   from the top of the tree, for each NAME given (linux, windows, windows64), as a user
#   runs it: in a new shell with nothing of this one's environment but PATH,
#   and a new, empty home folder, so that Wine makes its prefix (~/.wine) the
#   way it does on a user's first run. The Wine server of that prefix is
#   stopped and the home folder removed afterwards.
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

home=""
end_session() {
  [[ -n $home ]] || return 0
  if [[ -d $home/.wine ]]; then env -i HOME="$home" PATH="$PATH" wineserver -k 2>/dev/null || true; fi
  rm -rf "$home"
  home=""
}
trap end_session EXIT

for name in "$@"; do
  commands=$(block_after "<!-- run: $name -->")
  [[ -n $commands ]] || fail "README.md has no block marked <!-- run: $name -->"
  echo "== README commands ($name)"
  home=$(mktemp -d "${TMPDIR:-/tmp}/readme-check-home.XXXXXX")
  env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 bash -euxo pipefail -c "$commands"
  end_session
done
echo "readme check: passed"
