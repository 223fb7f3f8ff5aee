/*
 * Drives Kz_Write_Log through both of its outputs: standard error, read back with gtest's capture,
 * and a sink, installed for as long as a LogCapture lives. On standard error a call becomes one
 * line of the form "[level] location: message" with control bytes escaped, while the sink gets the
 * three parts separately. Standard error is checked with no LogCapture alive, since an installed
 * sink takes the lines instead.
 */
#include "LogUtility.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(LogUtilityTest, WritesWholeLinesToStandardErrorByDefault) {
  const std::string longText(3000, 'x');
  CaptureStderr();
  const int length = Kz_Write_Log(300, "Where::What", "value %d of %s\n", 5, "text");
  Kz_Write_Log(2, "Where::What", "no newline at the end");
  Kz_Write_Log(300, nullptr, "%s\n", longText.c_str());
  const std::string written = GetCapturedStderr();

  // The returned length covers the formatted message with its newline but not the "[300]
  // Where::What: " prefix: "value 5 of text" is 15 characters, plus 1.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(written,
            "[300] Where::What: value 5 of text\n"
            "[2] Where::What: no newline at the end\n"
            "[300] (null): " +
                longText + "\n");
}

TEST(LogUtilityTest, NullFormatWritesNothing) {
  CaptureStderr();
  EXPECT_EQ(Kz_Write_Log(300, "Where::What", nullptr), -1);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(LogUtilityTest, SinkReceivesTheLinesUntilItIsRemoved) {
  CaptureStderr();
  {
    LogCapture capture;
    // The argument holds a %s of its own, which must arrive as plain text: using the formatted
    // message as a format again would break it.
    Kz_Write_Log(300, "Where::What", "path %s, code %d\n", "a%sb", 126);
    EXPECT_EQ(capture.Take(), (std::vector<LogLine>{{300, "Where::What", "path a%sb, code 126\n"}}));
  }
  Kz_Write_Log(300, "Where::What", "back on stderr\n");
  EXPECT_EQ(GetCapturedStderr(), "[300] Where::What: back on stderr\n");
}

TEST(LogUtilityTest, LinesOfConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 200;
  const std::string padding(700, '.');
  CaptureStderr();
  std::vector<std::thread> writers;
  writers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesPerThread; ++i) Kz_Write_Log(300, "Where::What", "%d %s %d\n", t, padding.c_str(), i);
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::istringstream written(GetCapturedStderr());

  std::vector<int> nextLine(kThreads, 0);
  std::string line;
  int lines = 0;
  while (std::getline(written, line)) {
    int thread = -1;
    int index = -1;
    // Room for the 700 dots and the terminating zero; the width in %700s keeps a garbled, longer
    // run from overflowing the array.
    char dots[701] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "[300] Where::What: %d %700s %d", &thread, dots, &index), 3) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    EXPECT_EQ(dots, padding);
    // Lines of different threads may alternate, but those of one thread must carry 0, 1, 2 and so
    // on, so a lost or repeated line shows here.
    EXPECT_EQ(index, nextLine[thread]++) << line;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLinesPerThread);
}

// A path or name that carries control bytes must not forge a second line or
// reach the terminal raw; the sink still gets the exact bytes.
TEST(LogUtilityTest, StandardErrorEscapesControlBytesSoOneCallIsOneLine) {
  const std::string forged = "a.so\n[300] CPluginManager::RegisterPluginLibrary: Register Failed ID has existed 1 x";
  struct Case {
    std::string location;
    std::string value;
    std::string written;
  };
  // Bytes below 0x20 and the byte 0x7f come out as \x and two hex digits, in the location too;
  // space, ~ and bytes from 0x80 up pass unchanged.
  const std::vector<Case> cases = {
      {"Where::What", forged,
       "[300] Where::What: <a.so\\x0a[300] CPluginManager::RegisterPluginLibrary: Register Failed ID has existed 1 "
       "x>\n"},
      {"Where::What", "cr\rtab\tesc\x1b[2Jdel\x7f", "[300] Where::What: <cr\\x0dtab\\x09esc\\x1b[2Jdel\\x7f>\n"},
      {"Where::What", std::string("\x01\x1f ~\x80\xff", 6), "[300] Where::What: <\\x01\\x1f ~\x80\xff>\n"},
      {"Where\n::What", "v", "[300] Where\\x0a::What: <v>\n"},
  };
  for (const Case& c : cases) {
    CaptureStderr();
    Kz_Write_Log(300, c.location.c_str(), "<%s>\n", c.value.c_str());
    EXPECT_EQ(GetCapturedStderr(), c.written) << c.value;
  }

  CaptureStderr();
  Kz_Write_Log(300, "Where::What", "two\n\n");
  EXPECT_EQ(GetCapturedStderr(), "[300] Where::What: two\\x0a\n") << "only the final newline ends the line";

  LogCapture capture;
  Kz_Write_Log(300, "Where::What", "<%s>\n", forged.c_str());
  EXPECT_EQ(capture.Take(), (std::vector<LogLine>{{300, "Where::What", "<" + forged + ">\n"}}));
}

}  // namespace
