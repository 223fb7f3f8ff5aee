// The library's locks next to the locks a host would otherwise pick, in one
// run. Multi-threaded figures run at each of BenchmarkThreadCounts(), and on
// a loaded machine (thread_counts.h), and report the total over all threads.
// - mutex_uncontended: a ThreadMutex lock/unlock pair from one thread, next to
//   std::mutex.
// - mutex_contended: every thread takes the one shared mutex for a short
//   critical section (two shared words updated), then works alone for about
//   as long as a small allocation takes, as the identifier pools are used.
// - mutex_handover: a thread the benchmark starts holds the mutex for about
//   20 us at a time, and takes it again only after the benchmark's thread,
//   which waits for it, has had its hold; timed from the release to the
//   waiter holding it (manual time), so the rate is hand-overs per second of
//   that latency. Next to std::mutex.
// - rw_read_pair: a ReadWriteMutex LockRead/Unlock pair on one shared mutex,
//   next to std::shared_mutex, pthread_rwlock_t, tbb::spin_rw_mutex and
//   tbb::queuing_rw_mutex (peer_locks.h).
// - rw_write_uncontended: an exclusive pair from one thread, next to the same
//   peers and std::mutex.
// - rw_mix_1pct_writes: every thread reads one word of a shared 64-word
//   table under a shared hold, and every hundredth operation of each thread
//   increments one under an exclusive hold instead.
// - rw_readers_beside_writer, rw_writer_beside_readers: one thread takes
//   exclusive holds and seven take shared ones, each as fast as it can, for
//   as long as the benchmark's own thread sleeps in its timed loop; the
//   readers' total rate and the writer's, in two figures of one setting, so
//   that a lock which lets one side starve the other shows it.
// The read-write figures take a lock made afresh for each run (RunShared,
// thread_counts.h): the one-thread row measures a lock that one thread uses,
// not one that the threads of an earlier row left behind.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// About 20 us of busy work under the lock: far longer than the lock's own
// costs, so that the waiter has long been waiting when the hold ends, as a
// thread does that needs the lock now and then while another does real work
// under it.
constexpr std::chrono::microseconds kLongHold{20};

// A thread that holds the lock for kLongHold, again and again, but takes it
// again only once the waiter has had its hold: each of the waiter's holds is
// one hand-over from this thread, with nobody else asking.
template <typename Lock>
class LongHolder {
 public:
  explicit LongHolder(Lock& lock) : lock_(lock), thread_([this] { HoldInTurns(); }) {}
  ~LongHolder() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }

  LongHolder(const LongHolder&) = delete;
  LongHolder& operator=(const LongHolder&) = delete;

  void AwaitHold() const {
    while (!holds_.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  // Read by the waiter while it holds the lock: the holder writes it under
  // the lock, just before it releases.
  std::chrono::steady_clock::time_point ReleasedAt() const { return releasedAt_; }
  void WaiterHadItsHold() { holds_.store(false, std::memory_order_release); }

 private:
  void HoldInTurns() {
    while (!stop_.load(std::memory_order_relaxed)) {
      {
        WriteHold<Lock> hold(lock_);
        holds_.store(true, std::memory_order_release);
        const auto end = std::chrono::steady_clock::now() + kLongHold;
        while (std::chrono::steady_clock::now() < end) {
        }
        releasedAt_ = std::chrono::steady_clock::now();
      }
      while (holds_.load(std::memory_order_acquire) && !stop_.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
      }
    }
  }

  Lock& lock_;
  std::atomic<bool> holds_{false};
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point releasedAt_;
  std::thread thread_;  // last, so that it starts on a holder fully built
};

template <typename Lock>
void HandOvers(benchmark::State& state) {
  Lock lock;
  LongHolder<Lock> holder(lock);
  for (auto _ : state) {
    holder.AwaitHold();
    std::chrono::duration<double> latency{};
    {
      WriteHold<Lock> hold(lock);
      latency = std::chrono::steady_clock::now() - holder.ReleasedAt();
    }
    holder.WaiterHadItsHold();
    state.SetIterationTime(latency.count());
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Lock>
void ReadPairs(benchmark::State& state) {
  const RunShared<Lock> lock(state, [] { return std::make_unique<Lock>(); });
  for (auto _ : state) {
    ReadHold<Lock> hold(*lock);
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
  const RunShared<Table> table(state, [] { return std::make_unique<Table>(); });
  // Threads start at different points of the hundred, so that their writes
  // do not fall together.
  unsigned step = static_cast<unsigned>(state.thread_index()) * 37;
  uint64_t sum = 0;
  for (auto _ : state) {
    const unsigned word = step % Table::kWords;
    if (++step % 100 == 0) {
      WriteHold<Lock> hold(table->lock);
      ++table->words[word];
    } else {
      ReadHold<Lock> hold(table->lock);
      sum += table->words[word];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

// The threads of rw_readers_beside_writer and rw_writer_beside_readers, for
// the life of one run: thread 0 writes, the others read, and each counts its
// holds in a line of its own.
template <typename Lock>
class WriterAndReaders {
 public:
  static constexpr int kThreads = 8;

  WriterAndReaders() {
    for (int index = 0; index < kThreads; ++index) threads_.emplace_back([this, index] { Hold(index); });
  }
  ~WriterAndReaders() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& thread : threads_) thread.join();
  }

  WriterAndReaders(const WriterAndReaders&) = delete;
  WriterAndReaders& operator=(const WriterAndReaders&) = delete;

  uint64_t WriterHolds() const { return holds_[0].count.load(std::memory_order_relaxed); }
  uint64_t ReaderHolds() const {
    uint64_t total = 0;
    for (int index = 1; index < kThreads; ++index) total += holds_[index].count.load(std::memory_order_relaxed);
    return total;
  }

 private:
  struct alignas(64) HoldCount {
    std::atomic<uint64_t> count{0};
  };

  void Hold(int index) {
    uint64_t holds = 0;
    uint64_t sum = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      if (index == 0) {
        WriteHold<Lock> hold(lock_);
        ++word_;
      } else {
        ReadHold<Lock> hold(lock_);
        sum += word_;
      }
      holds_[index].count.store(++holds, std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize(sum);
  }

  Lock lock_;
  uint64_t word_ = 0;
  std::atomic<bool> stop_{false};
  HoldCount holds_[kThreads];
  std::vector<std::thread> threads_;  // last: the threads start on the rest
};

template <typename Lock, bool kReaders>
void HoldsBesideEachOther(benchmark::State& state) {
  WriterAndReaders<Lock> threads;
  const uint64_t before = kReaders ? threads.ReaderHolds() : threads.WriterHolds();
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t after = kReaders ? threads.ReaderHolds() : threads.WriterHolds();
  state.SetItemsProcessed(static_cast<int64_t>(after - before));
}

template <typename Lock>
std::string NameOf(const char* figure) {
  return std::string(figure) + "/" + PeerNameOf<Lock>();
}

template <typename Lock>
void RegisterMutexFigures() {
  benchmark::RegisterBenchmark(NameOf<Lock>("mutex_uncontended").c_str(), UncontendedWritePairs<Lock>);
  RegisterThreadedFigure(NameOf<Lock>("mutex_contended"), ContendedPairs<Lock>);
  benchmark::RegisterBenchmark(NameOf<Lock>("mutex_handover").c_str(), HandOvers<Lock>)->UseManualTime();
}

template <typename Lock>
void RegisterReadWriteFigures() {
  RegisterThreadedFigure(NameOf<Lock>("rw_read_pair"), ReadPairs<Lock>);
  benchmark::RegisterBenchmark(NameOf<Lock>("rw_write_uncontended").c_str(), UncontendedWritePairs<Lock>);
  RegisterThreadedFigure(NameOf<Lock>("rw_mix_1pct_writes"), MixedHolds<Lock>);
  benchmark::RegisterBenchmark(NameOf<Lock>("rw_readers_beside_writer").c_str(), HoldsBesideEachOther<Lock, true>)
      ->UseRealTime();
  benchmark::RegisterBenchmark(NameOf<Lock>("rw_writer_beside_readers").c_str(), HoldsBesideEachOther<Lock, false>)
      ->UseRealTime();
}

}  // namespace

void RegisterBenchmarks() {
  RegisterMutexFigures<ProjectMutex>();
  RegisterMutexFigures<std::mutex>();

  RegisterReadWriteFigures<ProjectReadWriteMutex>();
  ForEachReadWritePeer([](auto tag) { RegisterReadWriteFigures<typename decltype(tag)::type>(); });
  benchmark::RegisterBenchmark(NameOf<std::mutex>("rw_write_uncontended").c_str(), UncontendedWritePairs<std::mutex>);
}
