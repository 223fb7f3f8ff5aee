// Counts the bytes that operator new hands out and operator delete takes
// back, for the memory figures of a benchmark program: heap_counter.cpp
// replaces every form of the global operator new and delete of the program
// that links it. Shared libraries loaded into the program use the program's
// operators, so their C++ allocations are counted too; malloc calls are not.
// The count is the allocator's usable size of each block, which includes
// what the allocator rounds a request up to.
#ifndef COMMONDEF_BENCH_HEAP_COUNTER_H
#define COMMONDEF_BENCH_HEAP_COUNTER_H

#include <cstddef>

// Bytes of operator new blocks not yet deleted, over all threads.
std::size_t HeapBytesInUse();

#endif  // COMMONDEF_BENCH_HEAP_COUNTER_H
