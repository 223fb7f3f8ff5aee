#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/must.h"
#include "platform/thread_parking.h"

namespace CommonDef::internal {
namespace {

// Returns -1 with the reason in errno. Waits and wakes must both carry the private flag to find
// each other.
long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout = nullptr) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value, timeout,
                 nullptr, 0);
}

}  // namespace

bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  // Split because tv_nsec must stay below one billion: 1500 ms becomes 1 s and 500,000,000 ns.
  const std::chrono::seconds seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec relative{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
  if (Futex(word, FUTEX_WAIT, expected, &relative) == 0) return true;
  // EAGAIN: the word no longer held expected. EINTR: a signal handler ran.
  if (errno == ETIMEDOUT) return false;
  if (errno != EAGAIN && errno != EINTR) AbortOnPlatformFailure("futex wait", errno);
  return true;
}

void UnparkOne(std::atomic<std::uint32_t>& word) {
  // A private wake only looks the address up; it never reads the memory.
  if (Futex(word, FUTEX_WAKE, 1) < 0) AbortOnPlatformFailure("futex wake", errno);
}

void UnparkAll(std::atomic<std::uint32_t>& word) {
  // The value is the largest number of waiters to wake, so INT_MAX means all.
  if (Futex(word, FUTEX_WAKE, INT_MAX) < 0) AbortOnPlatformFailure("futex wake", errno);
}

}  // namespace CommonDef::internal
