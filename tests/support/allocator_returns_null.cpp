// Linked into the programs that ask for blocks the heap cannot give: under
// the sanitizers a refused allocation would abort the process, so their
// allocators are told to return null, as the C library does, and to refuse
// every block beyond 4 GB whatever the machine would allow. Compiled only in
// sanitizer builds; the runtime of each sanitizer calls its own function.
// The names are the runtimes', reserved identifiers as they must be.

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=4096";
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=4096";
}
