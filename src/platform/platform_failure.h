// File: platform_failure.h
//
// The one way the platform layer reacts to a primitive that reports failure
// where correct use cannot fail: a message on stderr, then abort().
#ifndef COMMONDEF_PLATFORM_PLATFORM_FAILURE_H
#define COMMONDEF_PLATFORM_PLATFORM_FAILURE_H

namespace CommonDef::internal {

[[noreturn]] void AbortOnPlatformFailure(const char* operation, long code);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_PLATFORM_FAILURE_H
