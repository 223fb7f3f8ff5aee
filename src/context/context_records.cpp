// The eight exported functions that make and release context records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CommonDefContext.h"
#include "context/context_pools.h"

using CommonDef::internal::ContextIdPool;

namespace {

// Size of a block holding a fixed part and count entries; false when it does
// not fit in size_t (possible on 32-bit targets).
bool BlockSize(std::size_t fixedSize, std::size_t entrySize, int32_t count, std::size_t& size) {
  const auto entries = static_cast<std::size_t>(count);
  if (entries > (SIZE_MAX - fixedSize) / entrySize) return false;
  size = fixedSize + entries * entrySize;
  return true;
}

// Takes an identifier and a block of size bytes holding it, its fixed part
// zero: the callers copy the entries that fill the rest. malloc and memset,
// not calloc, so that small blocks come from the allocator's per-thread
// cache. Null, with no identifier kept, when either cannot be had. No exception leaves here: the
// callers are C functions.
template <typename Context>
Context* NewContext(ContextIdPool& pool, std::size_t size) {
  uint32_t id = 0;
  try {
    id = pool.AllocId();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  auto* context = static_cast<Context*>(std::malloc(size));
  if (context == nullptr) {
    pool.FreeId(id);
    return nullptr;
  }
  std::memset(context, 0, sizeof(Context));
  context->header.id = id;
  return context;
}

template <typename Entry, typename Context>
Entry* EntriesOf(Context* context) {
  return reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(context) + sizeof(Context));
}

// Reads identifier and callback first, so that a callback changing them
// alters neither what is called nor which identifier goes back.
template <typename Context>
void ReleaseContext(ContextIdPool& pool, Context* context) {
  if (context == nullptr) return;
  const uint32_t id = context->header.id;
  const CONTEXT_RELEASE_CALLBACK release = context->header.release;
  if (release != nullptr) release(context);
  std::free(context);
  pool.FreeId(id);
}

}  // namespace

extern "C" {

CODEC_CONTEXT* COMMONDEF_CALL Alloc_CODEC_CONTEXT(void) {
  return NewContext<CODEC_CONTEXT>(CommonDef::internal::codecPool, sizeof(CODEC_CONTEXT));
}

void COMMONDEF_CALL Free_CODEC_CONTEXT(CODEC_CONTEXT* context) {
  ReleaseContext(CommonDef::internal::codecPool, context);
}

WINDOW_CONTEXT* COMMONDEF_CALL Alloc_WINDOW_CONTEXT(const uint32_t* values) {
  if (values == nullptr) return nullptr;
  WINDOW_CONTEXT* context = NewContext<WINDOW_CONTEXT>(CommonDef::internal::windowPool, sizeof(WINDOW_CONTEXT));
  if (context == nullptr) return nullptr;
  context->firstWindowValue = values[0];
  context->secondWindowValue = values[1];
  return context;
}

void COMMONDEF_CALL Free_WINDOW_CONTEXT(WINDOW_CONTEXT* context) {
  ReleaseContext(CommonDef::internal::windowPool, context);
}

DEVICE_CONTEXT* COMMONDEF_CALL Alloc_DEVICE_CONTEXT(const DEVICE_RECORD* records, int32_t count) {
  std::size_t size = 0;
  if (records == nullptr || count <= 0 || !BlockSize(sizeof(DEVICE_CONTEXT), sizeof(DEVICE_RECORD), count, size)) {
    return nullptr;
  }
  DEVICE_CONTEXT* context = NewContext<DEVICE_CONTEXT>(CommonDef::internal::devicePool, size);
  if (context == nullptr) return nullptr;
  context->deviceCount = count;
  context->deviceRecords = EntriesOf<DEVICE_RECORD>(context);
  std::memcpy(context->deviceRecords, records, size - sizeof(DEVICE_CONTEXT));
  return context;
}

void COMMONDEF_CALL Free_DEVICE_CONTEXT(DEVICE_CONTEXT* context) {
  ReleaseContext(CommonDef::internal::devicePool, context);
}

CHANNEL_CONTEXT* COMMONDEF_CALL Alloc_CHANNEL_CONTEXT(uint32_t hostValue, const CHANNEL_RECORD* records,
                                                      int32_t count) {
  std::size_t size = 0;
  if (count < 0 || (count > 0 && records == nullptr) ||
      !BlockSize(sizeof(CHANNEL_CONTEXT), sizeof(CHANNEL_RECORD), count, size)) {
    return nullptr;
  }
  CHANNEL_CONTEXT* context = NewContext<CHANNEL_CONTEXT>(CommonDef::internal::channelPool, size);
  if (context == nullptr) return nullptr;
  context->channelHostValue = hostValue;
  context->channelCount = count;
  if (count > 0) {
    context->channelRecords = EntriesOf<CHANNEL_RECORD>(context);
    std::memcpy(context->channelRecords, records, size - sizeof(CHANNEL_CONTEXT));
  }
  return context;
}

void COMMONDEF_CALL Free_CHANNEL_CONTEXT(CHANNEL_CONTEXT* context) {
  ReleaseContext(CommonDef::internal::channelPool, context);
}

}  // extern "C"
