// File: lock_constants.h
//
// What the locks, the platform calls under them and the data laid out for them
// share. Internal.
#ifndef COMMONDEF_PLATFORM_LOCK_CONSTANTS_H
#define COMMONDEF_PLATFORM_LOCK_CONSTANTS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace CommonDef::internal {

// The unit in which processors move memory between cores: data that different
// threads write lives in different lines.
constexpr std::size_t kCacheLineBytes = 64;

// How long a waiter waits before it claims to go next, and the longest a
// parked thread sleeps unwoken.
constexpr std::chrono::milliseconds kPatience{1};

// SpinUntil's budget: kSpinPauses polls with a pause between (a hand-over
// between running threads costs far less than a sleep and a wake-up), then
// kSpinYields yielding the processor between (the thread waited for may need
// it), one more, and only then a park.
constexpr int kSpinPauses = 50;
constexpr int kSpinYields = 100;

// One of 2^bits buckets for an address: Fibonacci hashing of the address
// above its 4-byte alignment, keeping the product's top bits.
inline unsigned AddressBucket(const void* address, unsigned bits) {
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address) >> 2U);
  return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ULL) >> (64U - bits));
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_LOCK_CONSTANTS_H
