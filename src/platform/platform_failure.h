// File: platform_failure.h
//
// The one way the platform layer reacts to a primitive that reports failure
// where correct use cannot fail: a message on stderr, then abort().
#ifndef COMMONDEF_PLATFORM_PLATFORM_FAILURE_H
#define COMMONDEF_PLATFORM_PLATFORM_FAILURE_H

namespace ThreadLib {
namespace internal {

[[noreturn]] void AbortOnPlatformFailure(const char* operation, long code);

}  // namespace internal
}  // namespace ThreadLib

#endif  // COMMONDEF_PLATFORM_PLATFORM_FAILURE_H
