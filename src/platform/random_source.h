// File: random_source.h
//
// RandomSeed: 64 bits from the platform's random source (getrandom on
// Linux, BCryptGenRandom on Windows), for keys that callers must not be able
// to guess. Takes no lock of the library. The source does not fail on a
// supported system; if it does, RandomSeed writes a message to standard
// error and aborts. Internal.
#ifndef COMMONDEF_PLATFORM_RANDOM_SOURCE_H
#define COMMONDEF_PLATFORM_RANDOM_SOURCE_H

#include <cstdint>

namespace CommonDef::internal {

uint64_t RandomSeed() noexcept;

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_RANDOM_SOURCE_H
