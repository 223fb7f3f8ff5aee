// Kz_Write_Log when memory runs out: each allocation of a call fails in turn
// (the program links the failing allocator). A failure gives -1, writes
// nothing, lets no exception out and leaves the log lock free.
#include "LogUtility.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>

#include "failing_call.h"
#include "failure_context.h"

using failing_allocator::CallFailingAllocation;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Counts the lines instead of keeping them: a sink that allocated would
// itself meet the failing allocation.
std::atomic<int> linesDelivered{0};
void LOGUTILITY_CALL CountLine(void*, int, const char*, const char*) { linesDelivered.fetch_add(1); }

struct WriteCase {
  const char* name;
  bool toSink;         // else to standard error
  std::size_t length;  // of the message; above 511 it is formatted twice
};

void PrintTo(const WriteCase& param, std::ostream* out) { *out << param.name; }

class LogUtilityAllocFailureTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  void TearDown() override { Kz_Set_Log_Sink(nullptr, nullptr); }

  // Writes one line, with allocation `before` failing (none when negative);
  // returns whether that allocation was reached. Checks the result and what
  // was written.
  bool WriteFailing(long before) {
    const std::string text(GetParam().length - 1, 'x');
    const int expectedLength = static_cast<int>(GetParam().length);
    if (GetParam().toSink) {
      Kz_Set_Log_Sink(&CountLine, nullptr);
    } else {
      CaptureStderr();
    }
    const int linesBefore = linesDelivered.load();
    const auto call =
        CallFailingAllocation(before, [&] { return Kz_Write_Log(300, "Where::What", "%s\n", text.c_str()); });
    const int delivered = linesDelivered.load() - linesBefore;
    const std::string written = GetParam().toSink ? std::string() : GetCapturedStderr();

    EXPECT_FALSE(call.threw);
    if (call.allocationFailed) {
      EXPECT_EQ(call.result, -1);
      EXPECT_EQ(delivered, 0);
      EXPECT_EQ(written, "");
    } else {
      EXPECT_EQ(call.result, expectedLength);
      EXPECT_EQ(delivered, GetParam().toSink ? 1 : 0);
      EXPECT_EQ(written, GetParam().toSink ? "" : "[300] Where::What: " + text + "\n");
    }
    return call.allocationFailed;
  }
};

TEST_P(LogUtilityAllocFailureTest, EveryFailedAllocationGivesMinusOneAndWritesNothing) {
  long failures = 0;
  for (long before = 0;; ++before) {
    const FailureContext context("allocation " + std::to_string(before) + " fails");
    if (!WriteFailing(before)) break;
    ++failures;
    // Afterwards the library writes again, so its lock was let go.
    WriteFailing(-1);
    if (HasFailure()) return;
  }
  if (failures == 0) {
    // On Windows the DLL takes its memory from the C++ runtime DLL, which
    // this program's operator new does not replace.
    GTEST_SKIP() << "no allocation of Kz_Write_Log reaches this program's operator new";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, LogUtilityAllocFailureTest,
                         ::testing::Values(WriteCase{"ShortLineToSink", true, 40},
                                           WriteCase{"LongLineToSink", true, 3000},
                                           WriteCase{"ShortLineToStandardError", false, 40},
                                           WriteCase{"LongLineToStandardError", false, 3000}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

}  // namespace
