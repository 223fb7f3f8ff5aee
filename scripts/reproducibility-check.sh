#!/usr/bin/env bash
# Shows that the release packages are the same bytes when the same commit is
# built again by someone else: makes them once more in a clone of HEAD in
# another folder, later, in another time zone (Asia/Tokyo), under another
# umask (077) and locale (C), and compares each package byte for byte with
# those that scripts/package-check.sh made in build/packages/<leg>/ (run it
# first, as CI does; the first copy is CI's own build). The copy builds only
# what the packages hold (scripts/make-packages.sh). A difference fails the
# check, and diffoscope, where installed, tells what differs.
#
#   scripts/reproducibility-check.sh [native] [mingw] [mingw64]   (all three
#                                                                 by default)
#
# The clone is of the commit, so the working tree must hold nothing that
# HEAD does not. It is kept in build/reproducibility/ after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

legs=("$@")
[[ ${#legs[@]} -gt 0 ]] || legs=(native mingw mingw64)

fail() { echo "reproducibility check: $*" >&2; exit 1; }

[[ -z $(git status --porcelain --untracked-files=no) ]] ||
  fail "the working tree differs from HEAD; commit first (the copy is a clone of HEAD)"
copy="$PWD/build/reproducibility/another-folder"
rm -rf "$copy"
(
  umask 077
  git clone --quiet --no-checkout . "$copy"
  git -C "$copy" checkout --quiet --detach "$(git rev-parse HEAD)"
)

different=()
for leg in "${legs[@]}"; do
  case "$leg" in
    native) preset=default ;;
    mingw | mingw64) preset=$leg ;;
    *) echo "usage: $0 [native] [mingw] [mingw64]" >&2; exit 2 ;;
  esac
  first=build/packages/$leg
  packages=$(find "$first" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \) -printf '%f\n' | sort)
  [[ -n $packages ]] || fail "no packages in $first: run scripts/package-check.sh $leg first"
  second="$copy/build/packages/$leg"
  (
    umask 077
    cd "$copy"
    TZ=Asia/Tokyo LC_ALL=C scripts/make-packages.sh "$preset" "$second" >/dev/null
  ) || fail "making the $leg packages in $copy failed"
  diff <(echo "$packages") <(find "$second" -maxdepth 1 -type f -printf '%f\n' | sort) ||
    fail "the $leg packages made in $copy are not the same files (- first build, + second)"
  for package in $packages; do
    if cmp -s "$first/$package" "$second/$package"; then
      echo "$package: the same bytes from both builds ($(sha256sum <"$first/$package" | cut -c1-16))"
    else
      echo "$package: DIFFERS between $first and $second" >&2
      if command -v diffoscope >/dev/null; then
        diffoscope --no-progress "$first/$package" "$second/$package" | head -n 400 >&2 || true
      fi
      different+=("$package")
    fi
  done
done
[[ ${#different[@]} -eq 0 ]] || fail "${#different[@]} package(s) differ: ${different[*]} (the copy stays in $copy)"
rm -rf "$copy"
echo "reproducibility check (${legs[*]}): passed"
