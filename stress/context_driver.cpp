/*
 * Makes and frees records at random on each worker thread and compares each one with a private
 * copy before it is freed. All threads share one table of live identifiers: an identifier goes in
 * once its record is made and comes out before the record is freed. Freeing a record may call back
 * into Release on the same thread, which finds its driver through a thread-local pointer. The
 * anchors have to be made before any other record and freed after all of them, or the identifier
 * checks do not hold.
 */
#include "context_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "live_identifiers.h"

namespace {

constexpr std::size_t kMaxLiveRecords = 16;

LiveIdentifiers liveIdentifiers;

// Called only after the record exists, while Leave runs before the record is freed. The table
// therefore never lists an identifier that is already back in its pool, and a clash means a real
// duplicate.
void Enter(ContextKind kind, uint32_t id) {
  if (!liveIdentifiers.Enter(kind, id)) {
    Violation(std::string("two live ") + ContextKindName(kind) + " records hold identifier " + std::to_string(id));
  }
  figures.identifiersChecked.fetch_add(1, std::memory_order_relaxed);
}

// A record of `kind` whose counts and channel host value vary with `stamp`.
CONTEXT_HEADER* MakeRecord(ContextKind kind, uint32_t stamp) {
  static const uint32_t kWindowValues[2] = {0x01020304u, 0xA0B0C0D0u};
  static const DEVICE_RECORD kDevices[2] = {};
  static const CHANNEL_RECORD kChannels[2] = {};
  ContextArguments arguments;
  arguments.windowValues = kWindowValues;
  arguments.devices = kDevices;
  // Both counts stay within the two-element arrays: stamp 5 gives 2 devices and 2 channels, stamp
  // 0 gives 1 device and no channels.
  arguments.deviceCount = 1 + static_cast<int32_t>(stamp % 2);
  arguments.channelHostValue = stamp;
  arguments.channels = kChannels;
  arguments.channelCount = static_cast<int32_t>(stamp % 3);
  return AllocContext(kind, arguments);
}

// Holds only before MakeOne writes its stamp and callback into the header.
bool FreshHeader(const CONTEXT_HEADER* header) {
  static const uint8_t kZero[8] = {};
  return std::memcmp(header->hostBytes, kZero, sizeof kZero) == 0 && header->release == nullptr;
}

}  // namespace

thread_local ContextDriver* ContextDriver::current = nullptr;

ContextDriver::ContextDriver(StressThread& thread) : thread_(thread) { current = this; }

// Frees no records. FreeAll has to run first, since Release reaches the driver through this
// pointer.
ContextDriver::~ContextDriver() { current = nullptr; }

void ContextDriver::Step() {
  figures.contextOps.fetch_add(1, std::memory_order_relaxed);
  // With no records it must make one, and with 16 it must free one; in between a coin decides.
  // FreeOne's draw is thus never made over an empty range.
  if (records_.size() < kMaxLiveRecords && (records_.empty() || thread_.Next(2) == 0)) {
    MakeOne(kEveryContextKind[thread_.Next(kContextKindCount)], thread_.Next(4) == 0);
  } else {
    FreeOne(thread_.Next(static_cast<uint32_t>(records_.size())));
  }
}

// Goes from the back, so erasing shifts no other record.
void ContextDriver::FreeAll() {
  while (!records_.empty()) FreeOne(records_.size() - 1);
}

void ContextDriver::MakeOne(ContextKind kind, bool withCallback) {
  const uint32_t serial = thread_.NextSerial();
  CONTEXT_HEADER* header = MakeRecord(kind, serial);
  if (header == nullptr) {
    Violation(std::string("no ") + ContextKindName(kind) + " record made");
    return;
  }
  Check(FreshHeader(header), std::string("a new ") + ContextKindName(kind) + " record is not zeroed");
  Enter(kind, header->id);
  Record record{kind, header, header->id, {}};
  const int index = thread_.index();
  // Thread index in the first four bytes, serial in the last four, so records of different threads
  // never carry equal stamps.
  std::memcpy(record.stamp, &index, 4);
  std::memcpy(record.stamp + 4, &serial, 4);
  std::memcpy(header->hostBytes, record.stamp, 8);
  if (withCallback) header->release = &ContextDriver::Release;
  records_.push_back(record);
}

void ContextDriver::FreeOne(std::size_t at) {
  // A copy, because the erase below ends the life of the vector's element while releasing_ still
  // needs a record to point to.
  const Record record = records_[at];
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(at));
  Check(record.header->id == record.id && std::memcmp(record.header->hostBytes, record.stamp, 8) == 0,
        std::string("a live ") + ContextKindName(record.kind) + " record was changed by someone else");
  // Must come before FreeContext: once the record is freed, another thread may be given the same
  // identifier and would report a false duplicate.
  liveIdentifiers.Leave(record.kind, record.id);
  releasing_ = &record;
  FreeContext(record.kind, record.header);
  releasing_ = nullptr;
}

// Runs inside a Free_ function: the record is still whole, and the library
// may be called again, here to make and release a codec record.
void ContextDriver::Release(void* block) {
  // The callback gets only the block, so the driver comes from the thread that is inside
  // FreeContext.
  ContextDriver* self = current;
  figures.callbacks.fetch_add(1, std::memory_order_relaxed);
  const auto* header = static_cast<const CONTEXT_HEADER*>(block);
  Check(self->releasing_ != nullptr && self->releasing_->header == header &&
            std::memcmp(header->hostBytes, self->releasing_->stamp, 8) == 0,
        "a release callback saw another record or a changed one");
  // The inner record gets no callback, so freeing it does not lead back here and releasing_ stays
  // on the outer record.
  CONTEXT_HEADER* inner = MakeRecord(ContextKind::kCodec, 0);
  if (inner == nullptr) {
    Violation("no codec record made inside a callback");
    return;
  }
  Enter(ContextKind::kCodec, inner->id);
  liveIdentifiers.Leave(ContextKind::kCodec, inner->id);
  FreeContext(ContextKind::kCodec, inner);
}

// After a false return some anchors may still be null, and FreeAndCheckPools reads every one, so
// it may only follow a Make that returned true.
bool ContextAnchors::Make() {
  for (ContextKind kind : kEveryContextKind) {
    CONTEXT_HEADER*& anchor = anchors_[IndexOf(kind)];
    anchor = MakeRecord(kind, 0);
    if (anchor == nullptr || anchor->id != 0) {
      std::fprintf(stderr, "the first %s record must get identifier 0\n", ContextKindName(kind));
      return false;
    }
    Enter(kind, 0);
  }
  return true;
}

// With every record freed and the anchor freed last, the pool's next
// candidate is 0 and nothing is in use.
void ContextAnchors::FreeAndCheckPools() {
  for (ContextKind kind : kEveryContextKind) {
    CONTEXT_HEADER* anchor = anchors_[IndexOf(kind)];
    const uint32_t highest = liveIdentifiers.Highest(kind);
    Check(liveIdentifiers.Live(kind) == 1, std::string("live ") + ContextKindName(kind) + " records at the end");
    liveIdentifiers.Leave(kind, anchor->id);
    FreeContext(kind, anchor);
    std::vector<CONTEXT_HEADER*> fresh;
    // Runs one past the highest: with highest 4 it expects 0 to 5. The records are held in fresh
    // meanwhile, so no identifier can come round twice.
    for (uint32_t expected = 0; expected <= highest + 1; ++expected) {
      CONTEXT_HEADER* header = MakeRecord(kind, expected);
      if (header == nullptr) {
        Violation("no record made at the end");
        break;
      }
      fresh.push_back(header);
      if (header->id != expected) {
        Violation(std::string("identifier ") + std::to_string(expected) + " of the " + ContextKindName(kind) +
                  " pool did not come back (got " + std::to_string(header->id) + ")");
        // One missing identifier would shift all later ones, so only the first is reported.
        break;
      }
    }
    for (auto header = fresh.rbegin(); header != fresh.rend(); ++header) FreeContext(kind, *header);
  }
}
