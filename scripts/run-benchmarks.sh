#!/usr/bin/env bash
# Builds the benchmarks in Release (preset bench) and runs every program with
# interleaved repetitions, each into build/bench/results/<program>.json (its
# console output into <program>.log); then prints one table of ratios of the
# library to its peers (kept in build/bench/ratios.txt too) and writes the
# chart build/bench/scaling.svg (bench/report.py).
#
# Extra arguments go to every benchmark program after the script's own, so
# they win: --benchmark_filter=..., --benchmark_repetitions=..., and so on.
# A --benchmark_min_time below 0.05 s is a smoke run (as in CI): two
# repetitions instead of seven.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=7
min_time=0.2
for argument in "$@"; do
  case "$argument" in
    --benchmark_min_time=*)
      if awk -v seconds="${argument#*=}" 'BEGIN { exit !(seconds + 0 < 0.05) }'; then repetitions=2; fi ;;
  esac
done

cmake --preset bench
cmake --build --preset bench

results=build/bench/results
rm -rf "$results"
mkdir -p "$results"
while read -r program; do
  name=${program##*/}
  echo "== $name"
  if ! "$program" \
    --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json \
    "$@" </dev/null >"$results/$name.log"; then
    cat "$results/$name.log" >&2
    echo "$name failed" >&2
    exit 1
  fi
done <build/bench/benchmark-programs.txt

echo
python3 bench/report.py build/bench "$results"/*.json | tee build/bench/ratios.txt
