#!/usr/bin/env bash
# CI's fresh machine: a minimal Debian 12 root made with debootstrap (from the
# mirror this machine's apt sources name), with the commit under test cloned
# into it, where .ci/run runs every leg. .ci/run calls both steps:
#
#   scripts/fresh-machine.sh make   makes the root anew, mounts proc, sys and
#                                   dev in it and clones the commit under test
#   scripts/fresh-machine.sh run    runs .ci/run in the root (CI=true
#                                   COMMONDEF_CI_INSIDE_FRESH_MACHINE=1); its
#                                   output, ending with the summary of every
#                                   leg, is this step's
#
# The rows of the legs that ran before, on this machine, go in with
# COMMONDEF_CI_LEGS_BEFORE, so that the inner run's summary lists them too.
# run passes only if the inner run ends "N passed, 0 failed", so a package
# that some leg needs and .ci/run does not install fails it.
#
# Needs root, debootstrap and the network to the mirror. The root lives in
# build/fresh-machine/root (FRESH_MACHINE_ROOT to move it) and is removed
# after a passing run, kept after a failing one; the inner run's output is kept
# in build/fresh-machine/inner.log, and the logs of its build folders
# (build/*/*.log: Wine's error channel, say) in build/fresh-machine/logs/.
# Whichever way either step ends (make only when it fails), it stops every
# process still running inside the root (a Wine server, say), each by its pid,
# and unmounts proc, sys and dev again. FRESH_MACHINE_TIMEOUT bounds the inner
# run (default 85m, inside CI's 90 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."

work="$PWD/build/fresh-machine"
root=$(realpath -m "${FRESH_MACHINE_ROOT:-$work/root}")
inner_log="$work/inner.log"
timeout=${FRESH_MACHINE_TIMEOUT:-85m}
clone=$root/home/user/CommonDef

say() { printf '[fresh machine %(%H:%M:%S)T] %s\n' -1 "$*"; }
fail() { echo "fresh machine: $*" >&2; exit 1; }

# Mount points at or below the root, deepest first.
mounts_in_root() { findmnt -rn -o TARGET | grep -E "^$root(/|$)" | sort -r || true; }

processes_in_root() {
  local process
  for process in /proc/[0-9]*; do
    [[ $(readlink "$process/root" 2>/dev/null) == "$root" ]] && echo "${process#/proc/}"
  done
  return 0
}

# Ends every process whose root is ours (each by its pid), then unmounts.
release_root() {
  local pids attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    pids=$(processes_in_root)
    [[ -n $pids ]] || break
    # shellcheck disable=SC2086  # one pid per word
    if [[ $attempt -lt 10 ]]; then kill -TERM $pids 2>/dev/null || true; else kill -KILL $pids 2>/dev/null || true; fi
    sleep 1
  done
  [[ -z $(processes_in_root) ]] || echo "fresh machine: processes left in $root: $(processes_in_root)" >&2
  local mount
  while read -r mount; do
    [[ -n $mount ]] || continue
    umount "$mount" 2>/dev/null || umount -l "$mount"
  done < <(mounts_in_root)
  [[ -z $(mounts_in_root) ]] || { echo "fresh machine: still mounted: $(mounts_in_root)" >&2; return 1; }
}

remove_root() {
  [[ -z $(mounts_in_root) ]] || fail "refusing to remove $root: something is mounted in it"
  rm -rf --one-file-system "$root"
}

# The first Debian mirror of this machine's apt sources (deb822 or one-line).
mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n' | grep -v -- '-security' | head -n1 || true)
  if [[ -z $uri ]]; then
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
          awk '$1 == "deb" && $2 !~ /^\[/ && $2 !~ /-security/ { print $2; exit }
               $1 == "deb" && $2 ~ /^\[/ { for (i = 3; i <= NF; i++) if ($i !~ /\]$/ && $i ~ /:\/\//) { print $i; exit } }')
  fi
  [[ -n $uri ]] || fail "no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d/"
  echo "$uri"
}

# Copies the logs of the inner run's build folders out of the root.
keep_logs() {
  local build=$clone/build
  [[ -d $build ]] || return 0
  rm -rf "$work/logs"
  mkdir -p "$work/logs"
  (cd "$build" && find . -mindepth 2 -maxdepth 2 -name '*.log' -exec cp --parents {} "$work/logs/" \;)
}

make_root() {
  release_root
  remove_root
  trap 'status=$?; [[ $status -eq 0 ]] || release_root || true; exit $status' EXIT

  local uri
  uri=$(mirror)
  say "debootstrap --variant=minbase bookworm $root $uri"
  debootstrap --variant=minbase --arch=amd64 bookworm "$root" "$uri" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed (log: $work/debootstrap.log)"; }
  # The same suites as this machine (updates and security included).
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
  cp /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list "$root/etc/apt/sources.list.d/" 2>/dev/null || true
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"

  mount -t proc proc "$root/proc"
  mount -t sysfs sys "$root/sys"
  mount --rbind /dev "$root/dev"
  # Unmounts inside the root must not reach this machine's /dev.
  mount --make-rslave "$root/dev"

  # Cloned from outside: the root starts with Debian's minimal base and
  # nothing else, as a new machine that was handed a checkout.
  git clone --quiet --no-hardlinks "$PWD" "$clone"
  git -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"
}

run_in_root() {
  trap 'status=$?; release_root || status=1; exit $status' EXIT
  [[ -d $clone/.git && -n $(mounts_in_root) ]] || fail "no root made in $root (scripts/fresh-machine.sh make)"
  say "inner run of .ci/run at $(git -C "$clone" rev-parse HEAD) (log: $inner_log)"

  local status=0
  timeout --kill-after=60 "$timeout" \
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 TERM=dumb CI=true COMMONDEF_CI_INSIDE_FRESH_MACHINE=1 \
      COMMONDEF_CI_LEGS_BEFORE="${COMMONDEF_CI_LEGS_BEFORE:-}" \
      /bin/bash -c 'cd /home/user/CommonDef && exec bash .ci/run' </dev/null 2>&1 |
    tee "$inner_log" || status=$?
  keep_logs
  [[ $status -ne 124 ]] || fail "the inner run took longer than $timeout"

  local last
  last=$(tail -n 1 "$inner_log")
  [[ $last =~ ^[0-9]+\ passed,\ 0\ failed$ ]] || fail "the inner run ended \"$last\" (exit $status), not \"N passed, 0 failed\""
  release_root
  remove_root
}

[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null || fail "needs debootstrap (apt-get install debootstrap)"
mkdir -p "$work"
trap 'exit 130' INT
trap 'exit 143' TERM
case ${1:-} in
  make) make_root ;;
  run) run_in_root ;;
  *) echo "usage: $0 make|run" >&2; exit 2 ;;
esac
