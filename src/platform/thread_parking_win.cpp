#include <windows.h>

#include "platform/platform_failure.h"
#include "platform/thread_parking.h"

namespace CommonDef::internal {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "WaitOnAddress compares the word as a plain 32-bit integer");

void ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  // With no time-out, WaitOnAddress returns TRUE on every wake-up, spurious
  // ones included, and when the word already differs.
  if (!WaitOnAddress(&word, &expected, sizeof expected, INFINITE)) {
    ThreadLib::internal::AbortOnPlatformFailure("WaitOnAddress", static_cast<long>(GetLastError()));
  }
}

void UnparkOne(std::atomic<std::uint32_t>& word) { WakeByAddressSingle(&word); }

void UnparkAll(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }

}  // namespace CommonDef::internal
