#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, all targets
# side by side. Usage: scripts/fuzz.sh [seconds per target, default 60]
# [extra libFuzzer flags, e.g. -workers=4 -jobs=4].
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

pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/findings/$target" build/fuzz/logs
  "build/fuzz/bin/${target}_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$target/" "$@" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" "fuzz/regressions/$target" \
    >"build/fuzz/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -h 'stat::number_of_executed_units' "build/fuzz/logs/$target.log" | awk '{sum += $2} END {print sum + 0}')
    echo "== $target: passed, $runs executions in ${seconds} s"
  else
    failed=1
    echo "== $target: FAILED (log: build/fuzz/logs/$target.log, inputs: build/fuzz/findings/$target/)"
    tail -n 40 "build/fuzz/logs/$target.log"
  fi
done
exit "$failed"
