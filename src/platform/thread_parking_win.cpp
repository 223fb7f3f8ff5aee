#include "platform/thread_parking_win.h"

#include "platform/must.h"
#include "platform/thread_parking.h"

namespace CommonDef::internal {
namespace {

// GetProcAddress's FARPROC, cast through void (*)() as GCC accepts for any
// other function type.
template <typename Call>
Call Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The calls the process parks with, looked up once; a thread that finds them
// unknown looks them up itself (PrepareParking says why).
class AddressWait {
 public:
  AddressWaitCalls Calls() {
    if (!chosen_.load(std::memory_order_acquire)) return Choose();
    return {wait_.load(std::memory_order_relaxed), wakeOne_.load(std::memory_order_relaxed),
            wakeAll_.load(std::memory_order_relaxed)};
  }

 private:
  AddressWaitCalls Choose() {
    const AddressWaitCalls calls = FindAddressWait();
    wait_.store(calls.wait, std::memory_order_relaxed);
    wakeOne_.store(calls.wakeOne, std::memory_order_relaxed);
    wakeAll_.store(calls.wakeAll, std::memory_order_relaxed);
    chosen_.store(true, std::memory_order_release);
    return calls;
  }

  std::atomic<bool> chosen_{false};
  std::atomic<WaitOnAddressCall> wait_{nullptr};
  std::atomic<WakeByAddressCall> wakeOne_{nullptr};
  std::atomic<WakeByAddressCall> wakeAll_{nullptr};
};

// Constant-initialised: there before any code of the DLL runs.
AddressWait gAddressWait;

// A null call: the table, whose every wake-up wakes all of a bucket.
void Wake(std::atomic<std::uint32_t>& word, WakeByAddressCall call) {
  if (call == nullptr) {
    WakeTableBucket(&word);
  } else {
    call(&word);
  }
}

}  // namespace

AddressWaitCalls FindAddressWait() {
  AddressWaitCalls calls;
  const HMODULE kernelBase = GetModuleHandleA("kernelbase.dll");
  if (kernelBase == nullptr) return calls;
  calls.wait = Lookup<WaitOnAddressCall>(kernelBase, "WaitOnAddress");
  calls.wakeOne = Lookup<WakeByAddressCall>(kernelBase, "WakeByAddressSingle");
  calls.wakeAll = Lookup<WakeByAddressCall>(kernelBase, "WakeByAddressAll");
  return calls.Present() ? calls : AddressWaitCalls{};
}

bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  const AddressWaitCalls calls = gAddressWait.Calls();
  if (calls.wait == nullptr) return ParkOnTable(word, expected, timeout);
  // TRUE on every wake-up, spurious ones included, and when the word already
  // differs; FALSE with ERROR_TIMEOUT when the time ran out.
  if (calls.wait(&word, &expected, sizeof expected, static_cast<DWORD>(timeout.count()))) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_TIMEOUT) AbortOnPlatformFailure("WaitOnAddress", static_cast<long>(error));
  return false;
}

void UnparkOne(std::atomic<std::uint32_t>& word) { Wake(word, gAddressWait.Calls().wakeOne); }
void UnparkAll(std::atomic<std::uint32_t>& word) { Wake(word, gAddressWait.Calls().wakeAll); }
void PrepareParking() { static_cast<void>(gAddressWait.Calls()); }

}  // namespace CommonDef::internal
