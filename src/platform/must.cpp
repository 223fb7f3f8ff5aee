/*
 * Writes one line naming the cause to standard error, then aborts, so no destructors or atexit
 * handlers run.
 */
#include "platform/must.h"

#include <cstdio>
#include <cstdlib>

namespace CommonDef::internal {

void AbortOnMisuse(const char* what) noexcept {
  std::fprintf(stderr, "CommonDef: misuse: %s\n", what);
  std::abort();
}

void AbortOnPlatformFailure(const char* operation, long code) noexcept {
  std::fprintf(stderr, "CommonDef: %s failed with error %ld\n", operation, code);
  std::abort();
}

}  // namespace CommonDef::internal
