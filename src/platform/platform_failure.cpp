/*
 * Reports the failed operation and its code on stderr, then aborts, so callers never continue.
 */
#include "platform/platform_failure.h"

#include <cstdio>
#include <cstdlib>

namespace CommonDef::internal {

void AbortOnPlatformFailure(const char* operation, long code) {
  std::fprintf(stderr, "CommonDef: %s failed with error %ld\n", operation, code);
  std::abort();
}

}  // namespace CommonDef::internal
