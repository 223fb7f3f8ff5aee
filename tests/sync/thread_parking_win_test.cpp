// The lookup of WaitOnAddress that the shipped parking makes
// (src/platform/thread_parking_win.h). Linked into sync_test on Windows only:
// sync_parking_fallback_test's objects have no such lookup.
#include "platform/thread_parking_win.h"

#include <gtest/gtest.h>

namespace {

// Windows 8 and later (and Wine) have WaitOnAddress and its two wake calls:
// the lookup must find them, or every host there would park on the slower
// table.
TEST(ThreadParking, FindsWaitOnAddressWhereItExists) { EXPECT_TRUE(CommonDef::internal::FindAddressWait().Present()); }

}  // namespace
