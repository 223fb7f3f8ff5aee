// File: literal_id_pool.h
//
// Reference model of ContextIdPool for tests, fuzz targets and benchmarks: an
// ordered set of the identifiers in use and a next candidate, searched one
// identifier at a time exactly as the pool's contract describes. It is O(n)
// per AllocId once the next candidate stands at the start of a long run, which
// is the point: it is written to be obviously right, not fast. Single-threaded.
#ifndef COMMONDEF_TESTS_SUPPORT_LITERAL_ID_POOL_H
#define COMMONDEF_TESTS_SUPPORT_LITERAL_ID_POOL_H

#include <cstddef>
#include <cstdint>
#include <set>

class LiteralIdPool {
 public:
  explicit LiteralIdPool(uint32_t firstCandidate = 0) noexcept : nextCandidate_(firstCandidate) {}

  uint32_t AllocId() {
    uint32_t probe = nextCandidate_;
    while (inUse_.count(probe) != 0) {
      ++probe;  // unsigned: 4294967295 steps to 0
      nextCandidate_ = probe;
    }
    inUse_.insert(probe);
    nextCandidate_ = probe;
    return probe;
  }

  void FreeId(uint32_t id) {
    if (inUse_.erase(id) != 0) nextCandidate_ = id;
  }

  const std::set<uint32_t>& InUse() const { return inUse_; }
  uint32_t NextCandidate() const { return nextCandidate_; }

 private:
  std::set<uint32_t> inUse_;
  uint32_t nextCandidate_;
};

#endif  // COMMONDEF_TESTS_SUPPORT_LITERAL_ID_POOL_H
