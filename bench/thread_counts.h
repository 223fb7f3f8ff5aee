// The thread counts at which the scaling benchmarks run: 1, 2, 4 and 8 as far
// as the machine has the cores, then all cores but one (where the scaling is
// judged) and all cores.
#ifndef COMMONDEF_BENCH_THREAD_COUNTS_H
#define COMMONDEF_BENCH_THREAD_COUNTS_H

#include <algorithm>
#include <thread>
#include <vector>

inline std::vector<int> BenchmarkThreadCounts() {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int threads : {1, 2, 4, 8, cores - 1, cores}) {
    if (threads >= 1 && threads <= cores) counts.push_back(threads);
  }
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

#endif  // COMMONDEF_BENCH_THREAD_COUNTS_H
