#include "platform/must.h"
#include "platform/thread_parking_win.h"

namespace CommonDef::internal {
namespace {

// A parked thread checked the word under its bucket's lock and sleeps
// releasing it in one step; a waker takes and drops the same lock after its
// change of the word, so it either comes before that check (which then sees
// the change) or after the sleeper is queued.
class ParkingBuckets {
 public:
  bool Park(std::atomic<std::uint32_t>& word, std::uint32_t expected, DWORD milliseconds) {
    Bucket& bucket = BucketOf(&word);
    AcquireSRWLockExclusive(&bucket.lock);
    bool woken = true;
    if (word.load() == expected && !SleepConditionVariableSRW(&bucket.parked, &bucket.lock, milliseconds, 0)) {
      const DWORD error = GetLastError();
      if (error != ERROR_TIMEOUT) AbortOnPlatformFailure("SleepConditionVariableSRW", static_cast<long>(error));
      woken = false;
    }
    ReleaseSRWLockExclusive(&bucket.lock);
    return woken;
  }

  void WakeAll(const void* address) {
    Bucket& bucket = BucketOf(address);
    AcquireSRWLockExclusive(&bucket.lock);
    ReleaseSRWLockExclusive(&bucket.lock);
    WakeAllConditionVariable(&bucket.parked);
  }

 private:
  // Zero is the initial state of both (SRWLOCK_INIT, CONDITION_VARIABLE_INIT),
  // so the table is initialised constantly, before any code of the DLL runs.
  struct alignas(kCacheLineBytes) Bucket {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE parked = CONDITION_VARIABLE_INIT;
  };

  Bucket& BucketOf(const void* address) { return buckets_[ParkingTableBucket(address)]; }

  Bucket buckets_[1U << kParkingTableBucketBits];
};

ParkingBuckets gParkingBuckets;

}  // namespace

bool ParkOnTable(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  return gParkingBuckets.Park(word, expected, static_cast<DWORD>(timeout.count()));
}

void WakeTableBucket(const void* address) { gParkingBuckets.WakeAll(address); }

}  // namespace CommonDef::internal
