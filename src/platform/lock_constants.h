// File: lock_constants.h
//
// What the locks (src/sync), the platform calls under them and the data laid
// out for them share, each written once. Internal.
#ifndef COMMONDEF_PLATFORM_LOCK_CONSTANTS_H
#define COMMONDEF_PLATFORM_LOCK_CONSTANTS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace CommonDef::internal {

// The unit in which processors move memory between cores: data written by
// different threads lives in different lines of this size.
constexpr std::size_t kCacheLineBytes = 64;

// How long a waiter waits before it claims the right to go next, and the
// longest a parked thread sleeps without being woken.
constexpr std::chrono::milliseconds kPatience{1};

// The spin budget (SpinUntil): a waiter polls kSpinPauses times with a pause
// between (a hand-over between running threads costs far less than a sleep and
// a wake-up), then kSpinYields times yielding the processor between (the
// thread it waits for may be waiting for one), once more, and only then parks.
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
