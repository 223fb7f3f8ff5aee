// The library's locks next to the locks a host would otherwise pick, in one
// run. Multi-threaded figures run at each of BenchmarkThreadCounts(), and on
// a loaded machine (thread_counts.h), and report the total over all threads.
// - mutex_uncontended: a ThreadMutex lock/unlock pair from one thread, next to
//   std::mutex.
// - mutex_contended: every thread takes the one shared mutex for a short
//   critical section (two shared words updated), then works alone for about
//   as long as a small allocation takes, as the identifier pools are used.
// - rw_read_pair: a ReadWriteMutex LockRead/Unlock pair on one shared mutex,
//   next to std::shared_mutex, pthread_rwlock_t, tbb::spin_rw_mutex and
//   tbb::queuing_rw_mutex (peer_locks.h).
// - rw_write_uncontended: an exclusive pair from one thread, next to the same
//   peers and std::mutex.
// - rw_mix_1pct_writes: every thread reads one word of a shared 64-word
//   table under a shared hold, and every hundredth operation of each thread
//   increments one under an exclusive hold instead.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "peer_locks.h"
#include "platform/thread_annotations.h"
#include "registered_main.h"
#include "sync/read_write_mutex.h"
#include "sync/thread_mutex.h"
#include "thread_counts.h"

namespace {

// The library's locks behind the standard lock interface, which ReadHold and
// WriteHold use. The standard guards carry no thread-safety annotations, so
// the analysis cannot follow the holds through them.
class ProjectMutex {
 public:
  void lock() NO_THREAD_SAFETY_ANALYSIS { mutex_.Lock(); }
  void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex_.Unlock(); }

 private:
  ThreadLib::ThreadMutex mutex_;
};

class ProjectReadWriteMutex {
 public:
  void lock_shared() NO_THREAD_SAFETY_ANALYSIS { mutex_.LockRead(); }
  void unlock_shared() NO_THREAD_SAFETY_ANALYSIS { mutex_.Unlock(); }
  void lock() NO_THREAD_SAFETY_ANALYSIS { mutex_.LockWrite(); }
  void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex_.Unlock(); }

 private:
  ThreadLib::ReadWriteMutex mutex_;
};

}  // namespace

template <>
inline constexpr const char* kPeerName<ProjectMutex> = "commondef";
template <>
inline constexpr const char* kPeerName<ProjectReadWriteMutex> = "commondef";

namespace {

template <typename Lock>
void UncontendedWritePairs(benchmark::State& state) {
  Lock lock;
  for (auto _ : state) {
    WriteHold<Lock> hold(lock);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// About 30 ns of work that no other thread sees: the time a thread spends
// between two holds of a pool's lock.
uint64_t WorkAlone(uint64_t value) {
  for (int step = 0; step < 32; ++step) {
    value ^= value << 13;
    value ^= value >> 7;
    value ^= value << 17;
    benchmark::DoNotOptimize(value);
  }
  return value;
}

template <typename Lock>
struct SharedCounter {
  Lock lock;
  uint64_t count = 0;
  uint64_t lastValue = 0;
};

template <typename Lock>
void ContendedPairs(benchmark::State& state) {
  static SharedCounter<Lock> shared;
  uint64_t value = static_cast<uint64_t>(state.thread_index()) + 1;
  for (auto _ : state) {
    {
      WriteHold<Lock> hold(shared.lock);
      ++shared.count;
      shared.lastValue = value;
    }
    value = WorkAlone(value);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Lock>
void ReadPairs(benchmark::State& state) {
  static Lock lock;
  for (auto _ : state) {
    ReadHold<Lock> hold(lock);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Lock>
struct GuardedTable {
  static constexpr unsigned kWords = 64;
  Lock lock;
  uint64_t words[kWords] = {};
};

template <typename Lock>
void MixedHolds(benchmark::State& state) {
  using Table = GuardedTable<Lock>;
  static Table table;
  // Threads start at different points of the hundred, so that their writes
  // do not fall together.
  unsigned step = static_cast<unsigned>(state.thread_index()) * 37;
  uint64_t sum = 0;
  for (auto _ : state) {
    const unsigned word = step % Table::kWords;
    if (++step % 100 == 0) {
      WriteHold<Lock> hold(table.lock);
      ++table.words[word];
    } else {
      ReadHold<Lock> hold(table.lock);
      sum += table.words[word];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

template <typename Lock>
std::string NameOf(const char* figure) {
  return std::string(figure) + "/" + PeerNameOf<Lock>();
}

template <typename Lock>
void RegisterMutexFigures() {
  benchmark::RegisterBenchmark(NameOf<Lock>("mutex_uncontended").c_str(), UncontendedWritePairs<Lock>);
  RegisterThreadedFigure(NameOf<Lock>("mutex_contended"), ContendedPairs<Lock>);
}

template <typename Lock>
void RegisterReadWriteFigures() {
  RegisterThreadedFigure(NameOf<Lock>("rw_read_pair"), ReadPairs<Lock>);
  benchmark::RegisterBenchmark(NameOf<Lock>("rw_write_uncontended").c_str(), UncontendedWritePairs<Lock>);
  RegisterThreadedFigure(NameOf<Lock>("rw_mix_1pct_writes"), MixedHolds<Lock>);
}

}  // namespace

void RegisterBenchmarks() {
  RegisterMutexFigures<ProjectMutex>();
  RegisterMutexFigures<std::mutex>();

  RegisterReadWriteFigures<ProjectReadWriteMutex>();
  ForEachReadWritePeer([](auto tag) { RegisterReadWriteFigures<typename decltype(tag)::type>(); });
  benchmark::RegisterBenchmark(NameOf<std::mutex>("rw_write_uncontended").c_str(), UncontendedWritePairs<std::mutex>);
}
