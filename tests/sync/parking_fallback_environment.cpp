// Linked into sync_parking_fallback_test only: the whole program parks on
// the table that Windows 7 gets, so the lock tests run through it as well.
#include <gtest/gtest.h>

#include "platform/thread_parking.h"

namespace {

class ParkingFallback : public ::testing::Environment {
 public:
  void SetUp() override { CommonDef::internal::ForceParkingFallback(); }
};

// Registered before main, so SetUp runs before the first test parks.
const auto* const gParkingFallback = ::testing::AddGlobalTestEnvironment(new ParkingFallback);

}  // namespace
