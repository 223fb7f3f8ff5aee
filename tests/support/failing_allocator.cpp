/*
 * Serves allocations from malloc while counting down, and throws once at 0: a start value of 2
 * lets two through and fails the third.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

long failing_allocator::allocationsBeforeFailure = -1;

void* operator new(std::size_t size) {
  long& before = failing_allocator::allocationsBeforeFailure;
  if (before == 0) {
    before = -1;
    throw std::bad_alloc();
  }
  if (before > 0) --before;
  // malloc(0) may return null, which would pass for exhaustion here.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
