// Runs one call with a chosen allocation failing (see failing_allocator.h)
// and reports what happened: whether that allocation was reached, whether an
// exception left the call, and the call's result.
#ifndef COMMONDEF_TESTS_SUPPORT_FAILING_CALL_H
#define COMMONDEF_TESTS_SUPPORT_FAILING_CALL_H

#include "failing_allocator.h"

namespace failing_allocator {

template <typename Result>
struct FailingCall {
  Result result{};
  bool allocationFailed = false;  // the chosen allocation was reached and failed
  bool threw = false;             // an exception left the call
};

// Makes allocation number `before` (counting from 0) of call fail; a
// negative `before` makes none fail.
template <typename Call>
auto CallFailingAllocation(long before, Call call) -> FailingCall<decltype(call())> {
  FailingCall<decltype(call())> outcome;
  allocationsBeforeFailure = before;
  try {
    outcome.result = call();
  } catch (...) {
    outcome.threw = true;
  }
  outcome.allocationFailed = before >= 0 && allocationsBeforeFailure < 0;
  allocationsBeforeFailure = -1;
  return outcome;
}

}  // namespace failing_allocator

#endif  // COMMONDEF_TESTS_SUPPORT_FAILING_CALL_H
