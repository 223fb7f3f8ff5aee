// File: must.h
//
// The library's one family of checks. Internal. COMMONDEF_MUST(condition,
// what): a rule the caller of an internal class must keep, checked in debug
// builds only. COMMONDEF_ALWAYS: the same in every build, for misuse that would
// corrupt state outliving the call (a lock word, say). Either aborts through
// AbortOnMisuse(what) rather than read or write out of bounds or loop for ever.
// The two ways to stop, each saying on standard error which it is:
// - AbortOnMisuse(what): "CommonDef: misuse: <what>".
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
