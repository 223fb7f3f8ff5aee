// File: must.h
//
// COMMONDEF_MUST(condition, what): a condition that a caller of an internal
// class must keep, checked in debug builds only. When it does not hold, the
// message "CommonDef: <what>" goes to standard error and the process aborts,
// instead of reading or writing out of bounds or looping for ever. Release
// builds check nothing. Internal.
#ifndef COMMONDEF_PLATFORM_MUST_H
#define COMMONDEF_PLATFORM_MUST_H

#include <cstdio>
#include <cstdlib>

namespace CommonDef::internal {

[[noreturn]] inline void BrokenMust(const char* what) noexcept {
  std::fprintf(stderr, "CommonDef: %s\n", what);
  std::abort();
}

}  // namespace CommonDef::internal

#ifdef NDEBUG
#  define COMMONDEF_MUST(condition, what) static_cast<void>(0)
#else
#  define COMMONDEF_MUST(condition, what) ((condition) ? static_cast<void>(0) : ::CommonDef::internal::BrokenMust(what))
#endif

#endif  // COMMONDEF_PLATFORM_MUST_H
