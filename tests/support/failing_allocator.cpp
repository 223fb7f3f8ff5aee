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

// The nothrow forms go through the counted one, as the standard library's
// own do, so that a nothrow allocation fails when its turn comes and its
// block is released by the delete above (sanitizers give the nothrow forms
// their own pairing otherwise).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
