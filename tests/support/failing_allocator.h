// A replacement of the global operator new (and its nothrow form) for test
// programs that make one chosen allocation fail. Linking the
// failing_allocator library replaces operator new and delete in the whole
// program, so such a test is a program of its own. Not thread-safe: the
// countdown belongs to the test's thread.
#ifndef COMMONDEF_TESTS_SUPPORT_FAILING_ALLOCATOR_H
#define COMMONDEF_TESTS_SUPPORT_FAILING_ALLOCATOR_H

namespace failing_allocator {

// Allocations left before the one that throws std::bad_alloc; that one
// resets it to -1. Negative: no allocation fails.
extern long allocationsBeforeFailure;

}  // namespace failing_allocator

#endif  // COMMONDEF_TESTS_SUPPORT_FAILING_ALLOCATOR_H
