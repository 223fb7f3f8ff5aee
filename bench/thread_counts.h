// The thread counts at which the multi-threaded benchmarks run: 1, 2, 4 and 8
// as far as the machine has the cores, and all cores.
#ifndef COMMONDEF_BENCH_THREAD_COUNTS_H
#define COMMONDEF_BENCH_THREAD_COUNTS_H

#include <algorithm>
#include <thread>
#include <vector>

inline std::vector<int> BenchmarkThreadCounts() {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int threads : {1, 2, 4, 8}) {
    if (threads < cores) counts.push_back(threads);
  }
  counts.push_back(cores);
  return counts;
}

#endif  // COMMONDEF_BENCH_THREAD_COUNTS_H
