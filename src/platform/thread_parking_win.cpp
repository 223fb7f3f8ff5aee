#include <windows.h>

#include "platform/platform_failure.h"
#include "platform/thread_parking.h"

namespace CommonDef::internal {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "WaitOnAddress compares the word as a plain 32-bit integer");

bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  // TRUE on every wake-up, spurious ones included, and when the word already
  // differs; FALSE with ERROR_TIMEOUT when the time ran out.
  if (WaitOnAddress(&word, &expected, sizeof expected, static_cast<DWORD>(timeout.count()))) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_TIMEOUT) AbortOnPlatformFailure("WaitOnAddress", static_cast<long>(error));
  return false;
}

void UnparkOne(std::atomic<std::uint32_t>& word) { WakeByAddressSingle(&word); }

void UnparkAll(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }

}  // namespace CommonDef::internal
