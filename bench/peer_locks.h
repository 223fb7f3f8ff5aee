// The locks that the benchmarks put next to the library's own, behind one
// pair of scoped guards, ReadHold<Lock> and WriteHold<Lock>, so that one
// benchmark body measures each of them:
// - std::shared_mutex, pthread_rwlock_t (PthreadRwlock, default attributes:
//   what a host gets when it asks for nothing), tbb::spin_rw_mutex and
//   tbb::queuing_rw_mutex (which hands each hold a queue node of its own);
// - NoLock, which takes no lock at all: the same code unguarded, the ceiling
//   that the machine allows.
// Each lock comes with the name under which it appears in the benchmark
// names (PeerNameOf<Lock>()).
#ifndef COMMONDEF_BENCH_PEER_LOCKS_H
#define COMMONDEF_BENCH_PEER_LOCKS_H

#include <pthread.h>
#include <tbb/queuing_rw_mutex.h>
#include <tbb/spin_rw_mutex.h>

#include <mutex>
#include <shared_mutex>

class PthreadRwlock {
 public:
  PthreadRwlock() = default;
  ~PthreadRwlock() { pthread_rwlock_destroy(&lock_); }

  PthreadRwlock(const PthreadRwlock&) = delete;
  PthreadRwlock& operator=(const PthreadRwlock&) = delete;

  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_ = PTHREAD_RWLOCK_INITIALIZER;
};

struct NoLock {
  void lock_shared() {}
  void unlock_shared() {}
  void lock() {}
  void unlock() {}
};

template <typename Lock>
class ReadHold {
 public:
  explicit ReadHold(Lock& lock) : hold_(lock) {}

 private:
  std::shared_lock<Lock> hold_;
};

template <typename Lock>
class WriteHold {
 public:
  explicit WriteHold(Lock& lock) : hold_(lock) {}

 private:
  std::unique_lock<Lock> hold_;
};

template <>
class ReadHold<tbb::queuing_rw_mutex> {
 public:
  explicit ReadHold(tbb::queuing_rw_mutex& lock) : hold_(lock, /*write=*/false) {}

 private:
  tbb::queuing_rw_mutex::scoped_lock hold_;
};

template <>
class WriteHold<tbb::queuing_rw_mutex> {
 public:
  explicit WriteHold(tbb::queuing_rw_mutex& lock) : hold_(lock, /*write=*/true) {}

 private:
  tbb::queuing_rw_mutex::scoped_lock hold_;
};

// The name of each lock in the benchmark names. Every lock measured has one
// (PeerNameOf checks).
template <typename Lock>
inline constexpr const char* kPeerName = nullptr;
template <>
inline constexpr const char* kPeerName<std::mutex> = "std_mutex";
template <>
inline constexpr const char* kPeerName<std::shared_mutex> = "std_shared_mutex";
template <>
inline constexpr const char* kPeerName<PthreadRwlock> = "pthread_rwlock";
template <>
inline constexpr const char* kPeerName<tbb::spin_rw_mutex> = "tbb_spin_rw";
template <>
inline constexpr const char* kPeerName<tbb::queuing_rw_mutex> = "tbb_queuing_rw";
template <>
inline constexpr const char* kPeerName<NoLock> = "unlocked";

template <typename Lock>
constexpr const char* PeerNameOf() {
  static_assert(kPeerName<Lock> != nullptr, "every lock measured needs a kPeerName");
  return kPeerName<Lock>;
}

// Names a lock type as a value, for the generic lambdas that register one
// benchmark per lock.
template <typename Lock>
struct LockTag {
  using type = Lock;
};

// Calls visit(LockTag<Lock>{}) for every reader-writer peer, the unlocked
// ceiling excluded.
template <typename Visitor>
void ForEachReadWritePeer(Visitor&& visit) {
  visit(LockTag<std::shared_mutex>{});
  visit(LockTag<PthreadRwlock>{});
  visit(LockTag<tbb::spin_rw_mutex>{});
  visit(LockTag<tbb::queuing_rw_mutex>{});
}

#endif  // COMMONDEF_BENCH_PEER_LOCKS_H
