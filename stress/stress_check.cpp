/*
 * Collects the results of all threads: counts of work done, violations, and log lines compared
 * with what was expected. A LineChecker points a thread-local pointer at its own list, and
 * ReceiveLine appends to that list on the thread that runs it, so the lists need no lock.
 * Violations only count and print; the run goes on, and Report turns the count into the exit
 * status.
 */
#include "stress_check.h"

#include <cstdio>
#include <mutex>

Figures figures;

namespace {

std::atomic<long> violations{0};
std::mutex reportLock;

thread_local std::vector<LogLine>* threadLines = nullptr;
std::atomic<long> strayLines{0};

}  // namespace

void Violation(const std::string& what) {
  // fetch_add returns the old count, so the first 20 are printed and later ones are only counted.
  if (violations.fetch_add(1) < 20) {
    std::lock_guard<std::mutex> hold(reportLock);
    std::fprintf(stderr, "violation: %s\n", what.c_str());
  }
}

void Check(bool condition, const std::string& what) {
  if (!condition) Violation(what);
}

void LOGUTILITY_CALL ReceiveLine(void*, int level, const char* location, const char* message) {
  // A line that arrives on a thread without a checker is counted apart and not as a violation.
  if (threadLines == nullptr) {
    strayLines.fetch_add(1);
    return;
  }
  threadLines->push_back({level, location, message});
}

long StrayLines() { return strayLines.load(); }

// One checker per thread at a time: a second would take over the lines, and its destructor would
// leave the first without any.
LineChecker::LineChecker() { threadLines = &received_; }

LineChecker::~LineChecker() { threadLines = nullptr; }

void LineChecker::Settle(const char* after) {
  // Order matters as well as content. Both lists are emptied below, so a mismatch is reported once
  // and does not spill into the next operation.
  if (received_ != expected_) {
    std::string what = std::string("log lines after ") + after + ": expected " + std::to_string(expected_.size()) +
                       ", received " + std::to_string(received_.size());
    for (const LogLine& line : received_) what += "\n  got [" + line.location + "] " + line.message;
    for (const LogLine& line : expected_) what += "\n  want [" + line.location + "] " + line.message;
    Violation(what);
  }
  figures.linesChecked.fetch_add(static_cast<long>(received_.size()));
  received_.clear();
  expected_.clear();
}

int Report(int threads, int opsPerThread, uint64_t seed, double seconds) {
  std::printf("commondef_stress: %d threads x %d operations, seed %llu, %.2f s\n", threads, opsPerThread,
              static_cast<unsigned long long>(seed), seconds);
  std::printf("  context records   %10ld ops, %ld identifiers checked unique, %ld release callbacks\n",
              figures.contextOps.load(), figures.identifiersChecked.load(), figures.callbacks.load());
  std::printf("  GUID translation  %10ld ops, %ld loads of the round table\n", figures.guidOps.load(),
              figures.reloads.load());
  std::printf("  plugin registry   %10ld ops\n", figures.pluginOps.load());
  std::printf("  log               %10ld ops, %ld lines checked\n", figures.logOps.load(), figures.linesChecked.load());
  std::printf("  value holders     %10ld ops\n", figures.settingsOps.load());
  std::printf("  violations        %10ld\n", violations.load());
  return violations.load() == 0 ? 0 : 1;
}
