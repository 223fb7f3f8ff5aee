/*
 * Fills a 64-bit seed from getrandom, looping until all eight bytes have arrived.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "platform/must.h"
#include "platform/random_source.h"

namespace CommonDef::internal {

uint64_t RandomSeed() noexcept {
  uint64_t seed = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  size_t filled = 0;
  while (filled < sizeof seed) {
    const ssize_t got = getrandom(bytes + filled, sizeof seed - filled, 0);
    if (got > 0) {
      // A short read keeps its bytes: after 3, the next call asks for 5 at offset 3.
      filled += static_cast<size_t>(got);
    } else if (errno != EINTR) {
      AbortOnPlatformFailure("getrandom", errno);
    }
  }
  return seed;
}

}  // namespace CommonDef::internal
