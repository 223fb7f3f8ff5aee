#include "LogUtility.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failure_context.h"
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
  const std::vector<Case> cases = {
      {"Where::What", forged,
       "[300] Where::What: <a.so\\x0a[300] CPluginManager::RegisterPluginLibrary: Register Failed ID has existed 1 "
       "x>\n"},
      {"Where::What", "cr\rtab\tesc\x1b[2Jdel\x7f", "[300] Where::What: <cr\\x0dtab\\x09esc\\x1b[2Jdel\\x7f>\n"},
      {"Where::What", std::string("\x01\x1f ~", 4), "[300] Where::What: <\\x01\\x1f ~>\n"},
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

// The C1 controls (U+0080 to U+009F) too: a terminal that takes them reads
// 0x9B as ESC [ and 0x85 as a newline. In UTF-8 (C2 80 to C2 9F) they are
// escaped everywhere; as single bytes outside any UTF-8 sequence only on
// Linux, whose terminals read UTF-8, since on Windows the text is in the
// ANSI code page, where 0x80 to 0x9F are printable. Well-formed UTF-8 stays
// as it is, its continuation bytes 0x80 to 0x9F included; the sink gets the
// exact bytes either way.
TEST(LogUtilityTest, StandardErrorEscapesC1Controls) {
  struct Case {
    const char* what;
    std::string text;
    std::string onLinux;
    std::string onWindows;
  };
  const std::vector<Case> cases = {
      {"ESC", "\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
      {"raw NEL", "a\x85z", "a\\x85z", "a\x85z"},
      {"raw CSI", "\x9b[31m", "\\x9b[31m", "\x9b[31m"},
      {"raw 0x80 and 0x9f", "\x80\x9f", "\\x80\\x9f", "\x80\x9f"},
      {"UTF-8 NEL", "a\xc2\x85z", "a\\xc2\\x85z", "a\\xc2\\x85z"},
      {"UTF-8 CSI", "\xc2\x9b[31m", "\\xc2\\x9b[31m", "\\xc2\\x9b[31m"},
      {"UTF-8 U+0080 and U+009F", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"UTF-8 U+00A0, e acute", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"UTF-8 euro sign", "\xe2\x82\xac", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"UTF-8 four bytes", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},
      {"UTF-8 U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"truncated euro sign", "\xe2\x82z", "\xe2\\x82z", "\xe2\x82z"},
      {"truncated at the end", "x\xe2\x82", "x\xe2\\x82", "x\xe2\x82"},
      {"lead byte alone", "x\xc2", "x\xc2", "x\xc2"},
      {"overlong two bytes", "\xc1\x81", "\xc1\\x81", "\xc1\x81"},
      {"overlong U+0085", "\xe0\x82\x85", "\xe0\\x82\\x85", "\xe0\x82\x85"},
      {"overlong four bytes", "\xf0\x82\x82\xac", "\xf0\\x82\\x82\xac", "\xf0\x82\x82\xac"},
      {"surrogate", "\xed\xa0\x80", "\xed\xa0\\x80", "\xed\xa0\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80", "\xf4\x90\x80\x80"},
      {"invalid lead, then UTF-8 NEL", "\xe2\xc2\x85", "\xe2\\xc2\\x85", "\xe2\\xc2\\x85"},
      {"stray bytes that are no controls", "\xa0\xff", "\xa0\xff", "\xa0\xff"},
  };
#ifdef _WIN32
  constexpr bool kOnWindows = true;
#else
  constexpr bool kOnWindows = false;
#endif
  for (const Case& c : cases) {
    const FailureContext context(c.what);
    CaptureStderr();
    Kz_Write_Log(300, "Where::What", "<%s>\n", c.text.c_str());
    EXPECT_EQ(GetCapturedStderr(), "[300] Where::What: <" + (kOnWindows ? c.onWindows : c.onLinux) + ">\n");
  }

  CaptureStderr();
  Kz_Write_Log(300, "Where\xc2\x9b::What", "v\n");
  EXPECT_EQ(GetCapturedStderr(), "[300] Where\\xc2\\x9b::What: v\n") << "the location is escaped alike";

  LogCapture capture;
  for (const Case& c : cases) Kz_Write_Log(300, "Where::What", "%s", c.text.c_str());
  const std::vector<LogLine> lines = capture.Take();
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t index = 0; index < cases.size(); ++index) EXPECT_EQ(lines[index].message, cases[index].text);
}

}  // namespace
