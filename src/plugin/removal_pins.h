// File: removal_pins.h
//
// RemovalPins: one atomic word that settles which thread finishes an object
// (unloads and destroys it) once it has left the table it was found in: the
// thread that removes it when nobody holds a pin, or otherwise the thread
// that lets go of the last pin. A pin is taken only while the object is
// still in its table, under the table's lock, and lets the pinning thread
// use the object after releasing that lock. Internal to the plugin manager.
#ifndef COMMONDEF_PLUGIN_REMOVAL_PINS_H
#define COMMONDEF_PLUGIN_REMOVAL_PINS_H

#include <atomic>
#include <cstdint>

#include "platform/must.h"

namespace CommonDef::internal {

class RemovalPins {
 public:
  explicit RemovalPins(uint32_t pins) : word_(pins) {}
  RemovalPins(const RemovalPins&) = delete;
  RemovalPins& operator=(const RemovalPins&) = delete;

  // Only while the object is in its table.
  void Pin() noexcept {
    [[maybe_unused]] const uint32_t seen = word_.fetch_add(1, std::memory_order_relaxed);
    COMMONDEF_MUST((seen & kRemoved) == 0 && seen + 1 < kRemoved, "RemovalPins::Pin of a removed object");
  }

  // True when the object has left its table and this was the last pin: the
  // caller finishes the object. Every use of it before any thread's last
  // Unpin happens before the finish.
  bool Unpin() noexcept {
    const uint32_t seen = word_.fetch_sub(1, std::memory_order_acq_rel);
    COMMONDEF_MUST((seen & ~kRemoved) != 0, "RemovalPins::Unpin without a pin");
    return seen == (kRemoved | 1);
  }

  // Marks the object as out of its table, once; true when no pin is held:
  // the caller finishes the object.
  bool Remove() noexcept {
    const uint32_t seen = word_.fetch_or(kRemoved, std::memory_order_acq_rel);
    COMMONDEF_MUST((seen & kRemoved) == 0, "RemovalPins::Remove of a removed object");
    return seen == 0;
  }

 private:
  static constexpr uint32_t kRemoved = uint32_t{1} << 31;
  std::atomic<uint32_t> word_;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_REMOVAL_PINS_H
