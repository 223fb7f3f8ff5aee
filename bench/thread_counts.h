// The thread counts at which the multi-threaded benchmarks run, and the
// machine load of their loaded variant.
// - BenchmarkThreadCounts(): 1, 2, 4 and 8 as far as the process has the
//   cores (its affinity mask), all its cores, and twice and four times as
//   many threads as cores (so that threads are preempted while they hold or
//   wait for a lock).
// - RegisterThreadedFigure(name, ...): registers a figure at each of those
//   counts, and once more as name + "/load:busy" at all cores while
//   MachineLoad keeps a busy thread pinned to each of them at normal priority.
//   The report shows that variant as a column of its own.
// - RunShared<T>: an object that all threads of one run share, made afresh
//   for each run, so that a run finds no state that an earlier run, at
//   another thread count, left in a lock.
#ifndef COMMONDEF_BENCH_THREAD_COUNTS_H
#define COMMONDEF_BENCH_THREAD_COUNTS_H

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The cores this process may run on: its affinity mask (taskset's, say), not
// every core of the machine.
inline std::vector<int> BenchmarkCoreIds() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> ids;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(core, &allowed)) ids.push_back(core);
    }
  }
  if (ids.empty()) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    for (int core = 0; core < cores; ++core) ids.push_back(core);
  }
  return ids;
}

inline int BenchmarkCores() { return static_cast<int>(BenchmarkCoreIds().size()); }

inline std::vector<int> BenchmarkThreadCounts() {
  const int cores = BenchmarkCores();
  std::vector<int> counts;
  for (int threads : {1, 2, 4, 8}) {
    if (threads < cores) counts.push_back(threads);
  }
  for (int factor : {1, 2, 4}) counts.push_back(factor * cores);
  return counts;
}

// One busy thread per core, each pinned to its core, from Start() to Stop().
class MachineLoad {
 public:
  static void Start(const benchmark::State& /*state*/) { Instance().Run(); }
  static void Stop(const benchmark::State& /*state*/) { Instance().Join(); }

 private:
  static MachineLoad& Instance() {
    static MachineLoad load;
    return load;
  }

  void Run() {
    stop_.store(false, std::memory_order_relaxed);
    for (int core : BenchmarkCoreIds()) {
      threads_.emplace_back([this] { Spin(); });
      cpu_set_t cores;
      CPU_ZERO(&cores);
      CPU_SET(core, &cores);
      pthread_setaffinity_np(threads_.back().native_handle(), sizeof(cores), &cores);
    }
  }

  void Join() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  void Spin() const {
    std::uint64_t value = 1;
    while (!stop_.load(std::memory_order_relaxed)) {
      value = value * 6364136223846793005u + 1442695040888963407u;
      benchmark::DoNotOptimize(value);
    }
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Registers benchmark::RegisterBenchmark(name, arguments...) at each thread
// count and as its loaded variant; returns both, for further settings.
template <typename... Arguments>
std::array<benchmark::internal::Benchmark*, 2> RegisterThreadedFigure(const std::string& name,
                                                                      Arguments&&... arguments) {
  benchmark::internal::Benchmark* const quiet = benchmark::RegisterBenchmark(name.c_str(), arguments...);
  for (int threads : BenchmarkThreadCounts()) quiet->Threads(threads);
  benchmark::internal::Benchmark* const loaded =
      benchmark::RegisterBenchmark((name + "/load:busy").c_str(), arguments...)
          ->Threads(BenchmarkCores())
          ->Setup(MachineLoad::Start)
          ->Teardown(MachineLoad::Stop);
  for (benchmark::internal::Benchmark* benchmark : {quiet, loaded}) benchmark->UseRealTime();
  return {quiet, loaded};
}

// Made before the timed loop by thread 0 of the run, with make(), and freed
// after it. The other threads reach the object only past the loop's start
// barrier, and thread 0 leaves its loop only past the end barrier, when they
// have stopped using it. Runs of one program follow one another, so one
// object of a type at a time.
template <typename T>
class RunShared {
 public:
  template <typename Make>
  RunShared(const benchmark::State& state, Make make) : maker_(state.thread_index() == 0) {
    if (maker_) current_ = make().release();
  }
  ~RunShared() {
    if (maker_) delete current_;
  }

  RunShared(const RunShared&) = delete;
  RunShared& operator=(const RunShared&) = delete;

  // Valid inside the timed loop.
  T& operator*() const { return *current_; }
  T* operator->() const { return current_; }

 private:
  static inline T* current_ = nullptr;
  const bool maker_;
};

#endif  // COMMONDEF_BENCH_THREAD_COUNTS_H
