// File: must.h
//
// The library's one family of checks. Internal.
//
// COMMONDEF_MUST(condition, what): a condition that a caller of an internal
// class must keep, checked in debug builds only; release builds check nothing.
// COMMONDEF_ALWAYS(condition, what): the same, checked in every build, for
// misuse that would otherwise corrupt state that outlives the call (a lock
// word, say). Either, when the condition does not hold, aborts through
// AbortOnMisuse(what) instead of reading or writing out of bounds or looping
// for ever.
//
// The two ways to stop, each saying which it is on standard error:
// - AbortOnMisuse(what): the caller broke a rule of the class it called:
//   "CommonDef: misuse: <what>".
// - AbortOnPlatformFailure(operation, code): a platform call failed where
//   correct use cannot fail: "CommonDef: <operation> failed with error <code>".
#ifndef COMMONDEF_PLATFORM_MUST_H
#define COMMONDEF_PLATFORM_MUST_H

namespace CommonDef::internal {

[[noreturn]] void AbortOnMisuse(const char* what) noexcept;
[[noreturn]] void AbortOnPlatformFailure(const char* operation, long code) noexcept;

}  // namespace CommonDef::internal

#define COMMONDEF_ALWAYS(condition, what) \
  ((condition) ? static_cast<void>(0) : ::CommonDef::internal::AbortOnMisuse(what))

#ifdef NDEBUG
#  define COMMONDEF_MUST(condition, what) static_cast<void>(0)
#else
#  define COMMONDEF_MUST(condition, what) COMMONDEF_ALWAYS(condition, what)
#endif

#endif  // COMMONDEF_PLATFORM_MUST_H
