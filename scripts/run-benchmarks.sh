#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each of them; extra arguments go
# to every benchmark program (for example --benchmark_min_time=0.001 for a
# quick smoke run, or --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench
cmake --build --preset bench
for program in build/bench/bin/*_bench; do
  echo "== ${program##*/}"
  "$program" "$@"
done
