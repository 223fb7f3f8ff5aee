#include <windows.h>

#include <cstdint>

#include "platform/lock_constants.h"
#include "platform/must.h"
#include "platform/thread_parking.h"

namespace CommonDef::internal {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "WaitOnAddress compares the word as a plain 32-bit integer");

using WaitOnAddressCall = BOOL(WINAPI*)(volatile void* address, void* expected, SIZE_T size, DWORD milliseconds);
using WakeByAddressCall = void(WINAPI*)(void* address);

// WaitOnAddress and its two wake calls, from KernelBase.dll of Windows 8 and
// later (the api-ms-win-core-synch-l1-2-0 set resolves there; Wine has them
// there too). Windows 7's KernelBase.dll lacks them, and a DLL that imported
// them would not load there at all, so they are looked up at run time.
struct AddressWaitCalls {
  WaitOnAddressCall wait = nullptr;
  WakeByAddressCall wakeOne = nullptr;
  WakeByAddressCall wakeAll = nullptr;

  bool Present() const { return wait != nullptr && wakeOne != nullptr && wakeAll != nullptr; }
};

// GetProcAddress returns a FARPROC; a cast through void (*)() is the one that
// GCC accepts for any other function type.
template <typename Call>
Call Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The calls the process parks with, looked up once (thread_parking.h says
// when). Looking them up takes the loader lock: under Wine GetModuleHandleA
// and GetProcAddress both enter it; Windows 8 and later may take only the
// loader's module table lock there, but the stricter of the two is assumed.
// So no thread ever waits here for another thread's lookup: each thread that
// finds the calls unknown looks them up itself and stores what it found, the
// same addresses as any other.
class AddressWait {
 public:
  AddressWaitCalls Calls() {
#ifndef NDEBUG
    used_.store(true, std::memory_order_relaxed);
#endif
    if (!chosen_.load(std::memory_order_acquire)) return Choose();
    return {wait_.load(std::memory_order_relaxed), wakeOne_.load(std::memory_order_relaxed),
            wakeAll_.load(std::memory_order_relaxed)};
  }

  AddressWaitCalls Choose() {
    const AddressWaitCalls calls = Find();
    wait_.store(calls.wait, std::memory_order_relaxed);
    wakeOne_.store(calls.wakeOne, std::memory_order_relaxed);
    wakeAll_.store(calls.wakeAll, std::memory_order_relaxed);
    chosen_.store(true, std::memory_order_release);
    return calls;
  }

  bool Chosen() const { return chosen_.load(std::memory_order_acquire); }

  // Chooses again, with null calls; no thread may have parked or unparked.
  void ForceFallback() {
    COMMONDEF_MUST(!used_.load(), "ForceParkingFallback after the first park or unpark");
    fallbackForced_.store(true);
    static_cast<void>(Choose());
  }

 private:
  // Null calls where the process has no WaitOnAddress, or the fallback is
  // forced.
  AddressWaitCalls Find() const {
    AddressWaitCalls calls;
    const HMODULE kernelBase = GetModuleHandleA("kernelbase.dll");
    if (fallbackForced_.load() || kernelBase == nullptr) return calls;
    calls.wait = Lookup<WaitOnAddressCall>(kernelBase, "WaitOnAddress");
    calls.wakeOne = Lookup<WakeByAddressCall>(kernelBase, "WakeByAddressSingle");
    calls.wakeAll = Lookup<WakeByAddressCall>(kernelBase, "WakeByAddressAll");
    return calls.Present() ? calls : AddressWaitCalls{};
  }

  std::atomic<bool> chosen_{false};
  std::atomic<bool> fallbackForced_{false};
#ifndef NDEBUG
  std::atomic<bool> used_{false};
#endif
  std::atomic<WaitOnAddressCall> wait_{nullptr};
  std::atomic<WakeByAddressCall> wakeOne_{nullptr};
  std::atomic<WakeByAddressCall> wakeAll_{nullptr};
};

// Constant-initialised: there before any code of the DLL runs.
AddressWait gAddressWait;

// Where WaitOnAddress is absent (Windows 7): a fixed table of buckets, each an
// SRW lock and a condition variable (both Vista and later). A word parks on
// the bucket its address picks. A parked thread checked the word under the
// bucket's lock and sleeps releasing it in one step; a waker takes and drops
// the same lock after its change of the word, so it either comes before that
// check (which then sees the change) or after the sleeper is queued. Words of
// one bucket share its condition variable, so a wake-up of one thread wakes
// every thread of the bucket: the others find their words unchanged and park
// again, which callers take as a spurious return.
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
  static constexpr unsigned kBucketBits = 6;

  Bucket& BucketOf(const void* address) { return buckets_[AddressBucket(address, kBucketBits)]; }

  Bucket buckets_[1U << kBucketBits];
};

ParkingBuckets gParkingBuckets;

// A null call: the table, whose every wake-up wakes all of a bucket.
void Wake(std::atomic<std::uint32_t>& word, WakeByAddressCall call) {
  if (call == nullptr) {
    gParkingBuckets.WakeAll(&word);
  } else {
    call(&word);
  }
}

}  // namespace

bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  const auto milliseconds = static_cast<DWORD>(timeout.count());
  const AddressWaitCalls calls = gAddressWait.Calls();
  if (calls.wait == nullptr) return gParkingBuckets.Park(word, expected, milliseconds);
  // TRUE on every wake-up, spurious ones included, and when the word already
  // differs; FALSE with ERROR_TIMEOUT when the time ran out.
  if (calls.wait(&word, &expected, sizeof expected, milliseconds)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_TIMEOUT) AbortOnPlatformFailure("WaitOnAddress", static_cast<long>(error));
  return false;
}

void UnparkOne(std::atomic<std::uint32_t>& word) { Wake(word, gAddressWait.Calls().wakeOne); }

void UnparkAll(std::atomic<std::uint32_t>& word) { Wake(word, gAddressWait.Calls().wakeAll); }

void PrepareParking() {
  if (!gAddressWait.Chosen()) static_cast<void>(gAddressWait.Choose());
}

void ForceParkingFallback() { gAddressWait.ForceFallback(); }

bool ParkingUsesFallback() { return gAddressWait.Calls().wait == nullptr; }

}  // namespace CommonDef::internal
