/*
 * Fills a 64-bit seed with one BCryptGenRandom call and aborts if that fails.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform/must.h"
#include "platform/random_source.h"

namespace CommonDef::internal {

uint64_t RandomSeed() noexcept {
  uint64_t seed = 0;
  // The null algorithm handle is valid only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
  const NTSTATUS status =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof seed, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) AbortOnPlatformFailure("BCryptGenRandom", status);
  return seed;
}

}  // namespace CommonDef::internal
