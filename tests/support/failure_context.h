// File: failure_context.h
//
// Names what a test is doing for as long as it lives; each failure reported
// meanwhile on the same thread is followed in the output by that text (and by
// the texts of the contexts around it):
//
//   const FailureContext context("allocation " + std::to_string(before) + " fails");
//
// The tests use it instead of SCOPED_TRACE, and check HasFatalFailure()
// after a helper instead of wrapping it in ASSERT_NO_FATAL_FAILURE: on
// Windows googletest keeps the trace and the failure reporter that macro
// swaps in thread-locals of its own, and the first use of one starts a
// watcher thread that nothing waits for; under Wine a process that ends while
// that thread is still starting can crash after all its tests passed. This
// context lives in a plain C++ thread_local, and a googletest listener prints
// it, right after googletest's own message of the failure.
#ifndef COMMONDEF_TESTS_SUPPORT_FAILURE_CONTEXT_H
#define COMMONDEF_TESTS_SUPPORT_FAILURE_CONTEXT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

class FailureContext {
 public:
  explicit FailureContext(std::string text) : text_(std::move(text)), outer_(innermost) {
    static const bool listening = StartListening();
    static_cast<void>(listening);
    innermost = this;
  }
  ~FailureContext() { innermost = outer_; }

  FailureContext(const FailureContext&) = delete;
  FailureContext& operator=(const FailureContext&) = delete;
  FailureContext(FailureContext&&) = delete;
  FailureContext& operator=(FailureContext&&) = delete;

 private:
  class Printer : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
      if (!result.failed()) return;
      for (const FailureContext* context = innermost; context != nullptr; context = context->outer_) {
        std::printf("  while: %s\n", context->text_.c_str());
      }
      std::fflush(stdout);
    }
  };

  // googletest owns the listeners it is given.
  static bool StartListening() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Printer);
    return true;
  }

  static inline thread_local const FailureContext* innermost = nullptr;

  std::string text_;
  const FailureContext* outer_;
};

#endif  // COMMONDEF_TESTS_SUPPORT_FAILURE_CONTEXT_H
