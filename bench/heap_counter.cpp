/*
 * Replaces the global operator new and delete with versions that keep a running byte total. Every
 * new form ends in Allocate or AllocateAligned, which add the block's usable size through Counted;
 * every delete form ends in Release, which subtracts it. The total balances because both sides ask
 * the allocator for the size instead of trusting the caller's.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by other static constructors are counted correctly.
// Relaxed order is enough because no other data is published through it.
std::atomic<std::size_t> bytesInUse{0};

void* Counted(void* block) {
  if (block != nullptr) bytesInUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
  return block;
}

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which would be mistaken for failure, so zero becomes one byte.
  void* const block = Counted(std::malloc(size == 0 ? 1 : size));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  const auto bytes = static_cast<std::size_t>(alignment);
  // posix_memalign rejects alignments below the size of a pointer, so with 8-byte pointers a
  // request for 4 is raised to 8.
  if (posix_memalign(&block, bytes < sizeof(void*) ? sizeof(void*) : bytes, size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return Counted(block);
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  // The size must be read before free, while the block still exists.
  bytesInUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

std::size_t HeapBytesInUse() { return bytesInUse.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would terminate the program, so failure becomes null
  // here.
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size and alignment arguments can be ignored, since free accepts blocks from malloc and
// posix_memalign alike.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
