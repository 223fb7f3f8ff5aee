// File: context_driver.h
//
// The context records of the stress program. Each worker's ContextDriver
// makes and frees records of every kind, some with a release callback that
// makes and releases a codec record inside the Free_ function. Checked: no
// two live records of one kind share an identifier, and every record keeps
// what its maker wrote into it. ContextAnchors holds one record of each kind
// (identifier 0) for the whole run and checks at the end that every
// identifier went back to its pool.
#ifndef COMMONDEF_STRESS_CONTEXT_DRIVER_H
#define COMMONDEF_STRESS_CONTEXT_DRIVER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CommonDefContext.h"
#include "context_kinds.h"
#include "stress_thread.h"

// One per worker thread, made and used on that thread.
class ContextDriver {
 public:
  explicit ContextDriver(StressThread& thread);
  ~ContextDriver();
  ContextDriver(const ContextDriver&) = delete;
  ContextDriver& operator=(const ContextDriver&) = delete;

  // Makes a record or frees one of this thread's.
  void Step();
  // Frees every record this thread still holds.
  void FreeAll();

 private:
  struct Record {
    ContextKind kind;
    CONTEXT_HEADER* header;
    uint32_t id;
    uint8_t stamp[8];
  };

  void MakeOne(ContextKind kind, bool withCallback);
  void FreeOne(std::size_t at);
  static void Release(void* block);

  static thread_local ContextDriver* current;  // for Release

  StressThread& thread_;
  std::vector<Record> records_;
  const Record* releasing_ = nullptr;
};

// Made before the workers start and checked after they end, on one thread.
class ContextAnchors {
 public:
  // Makes the anchors; false (with a message) when one did not get
  // identifier 0.
  bool Make();
  // Frees the anchors and checks that every pool is empty: fresh records
  // must count 0, 1, 2, ... past the highest identifier the run handed out.
  void FreeAndCheckPools();

 private:
  std::array<CONTEXT_HEADER*, kContextKindCount> anchors_ = {};
};

#endif  // COMMONDEF_STRESS_CONTEXT_DRIVER_H
