#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, all targets
# as many side by side as the machine has cores (nproc), so that each has a
# core of its own for its time whatever the machine. Usage: scripts/fuzz.sh
# [seconds per target, default 60] [extra libFuzzer flags, e.g. -workers=4
# -jobs=4].
#
# Each target starts from its committed seeds (fuzz/corpus/<target>) and
# regression inputs (fuzz/regressions/<target>); what it finds that is new
# collects in build/fuzz/corpus/<target>. Any crash, leak, sanitizer report,
# model mismatch or slow input fails the run; the input is left in
# build/fuzz/findings/<target>/ and belongs in fuzz/regressions/<target>/
# once the fault is fixed, so that the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=(id_pool guid_manager context_records plugin_registry)

cmake --preset fuzz
cmake --build --preset fuzz

root=$PWD
cores=$(nproc)
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= cores)); do wait -n || true; done
  # Each target runs in a folder of its own: with -jobs, libFuzzer writes a
  # log per job into the current folder.
  work=build/fuzz/work/$target
  rm -rf "$work"
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/findings/$target" "$work"
  (cd "$work" && status=0 && "$root/build/fuzz/bin/${target}_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$root/build/fuzz/findings/$target/" "$@" \
    "$root/build/fuzz/corpus/$target" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" \
    >fuzzer.log 2>&1 || status=$?; echo "$status" >exit-status) &
done
wait

failed=0
for target in "${targets[@]}"; do
  work=build/fuzz/work/$target
  if [[ $(cat "$work/exit-status") == 0 ]] && ! grep -qE '^==[0-9]+==ERROR|^SUMMARY: ' "$work"/*.log; then
    runs=$(grep -h 'stat::number_of_executed_units' "$work"/*.log | awk '{sum += $2} END {print sum + 0}')
    echo "== $target: passed, $runs executions in ${seconds} s"
  else
    failed=1
    echo "== $target: FAILED (logs: $work/, inputs: build/fuzz/findings/$target/)"
    tail -n 40 "$work"/*.log
  fi
done
exit "$failed"
