// File: stress_check.h
//
// The checker of the stress program and its report: violations (printed as
// they happen, the first 20 of them), the figures each driver counts, and
// the log lines each thread expects. Every function here may be called from
// any thread.
#ifndef COMMONDEF_STRESS_STRESS_CHECK_H
#define COMMONDEF_STRESS_STRESS_CHECK_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "log_capture.h"

void Violation(const std::string& what);
void Check(bool condition, const std::string& what);

struct Figures {
  std::atomic<long> contextOps{0}, identifiersChecked{0}, callbacks{0};
  std::atomic<long> guidOps{0}, reloads{0};
  std::atomic<long> pluginOps{0};
  std::atomic<long> logOps{0}, linesChecked{0};
  std::atomic<long> settingsOps{0};
};
extern Figures figures;

// The log sink of the whole run (Kz_Set_Log_Sink): a line goes to the
// LineChecker of the thread that wrote it; a line on a thread that has none
// counts as stray.
void LOGUTILITY_CALL ReceiveLine(void* context, int level, const char* location, const char* message);
long StrayLines();

// What one thread expects its next calls to write. Lives on that thread, one
// at a time.
class LineChecker {
 public:
  LineChecker();
  ~LineChecker();
  LineChecker(const LineChecker&) = delete;
  LineChecker& operator=(const LineChecker&) = delete;

  void Expect(const LogLine& line) { expected_.push_back(line); }

  // The lines received since the last call must be exactly those expected.
  void Settle(const char* after);

 private:
  std::vector<LogLine> received_;
  std::vector<LogLine> expected_;
};

// Prints the figures of the run and returns its exit status: 0 with no
// violation, else 1.
int Report(int threads, int opsPerThread, uint64_t seed, double seconds);

#endif  // COMMONDEF_STRESS_STRESS_CHECK_H
