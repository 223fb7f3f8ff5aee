// File: thread_parking_table.h
//
// Parking where the process has no WaitOnAddress (Windows 7): a fixed table
// of buckets, each an SRW lock and a condition variable (both Vista and
// later), a word parking on the bucket its address picks
// (thread_parking_table_win.cpp). Internal to the Windows platform layer:
// thread_parking_win.cpp falls back to it, and the test build of the library
// that runs the locks on the table alone (thread_parking_table_only_win.cpp)
// parks on nothing else.
//
// ParkOnTable(word, expected, timeout) is ParkWhileEqual of
// thread_parking.h. WakeTableBucket(address) wakes every thread parked on a
// word of the bucket of address (ParkingTableBucket), whichever word: the
// words of one bucket share its wake-ups, and a woken thread whose word is
// unchanged returns as spuriously as ParkWhileEqual may. It serves as
// UnparkOne and as UnparkAll.
#ifndef COMMONDEF_PLATFORM_THREAD_PARKING_TABLE_H
#define COMMONDEF_PLATFORM_THREAD_PARKING_TABLE_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/lock_constants.h"

namespace CommonDef::internal {

constexpr unsigned kParkingTableBucketBits = 6;

inline unsigned ParkingTableBucket(const void* address) { return AddressBucket(address, kParkingTableBucketBits); }

bool ParkOnTable(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout);
void WakeTableBucket(const void* address);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_PARKING_TABLE_H
