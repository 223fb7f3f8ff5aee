// Parking on Windows 7's table alone, in place of thread_parking_win.cpp, for
// the test build of the library that runs the lock tests through the table
// (tests/sync): nothing in that build looks up or calls WaitOnAddress.
#include "platform/thread_parking.h"
#include "platform/thread_parking_win.h"

namespace CommonDef::internal {

bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout) {
  return ParkOnTable(word, expected, timeout);
}

void UnparkOne(std::atomic<std::uint32_t>& word) { WakeTableBucket(&word); }
void UnparkAll(std::atomic<std::uint32_t>& word) { WakeTableBucket(&word); }

// The table is initialised constantly: nothing to look up.
void PrepareParking() {}

}  // namespace CommonDef::internal
