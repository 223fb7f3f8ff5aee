/*
 * Dispatches on a kind picked at run time to that kind's exported Alloc_ or Free_ function, and
 * computes the size of the block a record takes. Records travel as header or untyped pointers, so
 * the kind must travel beside them: FreeContext casts back to whatever type it names. The switches
 * list the four kinds without a default, which lets compilers warn when an added kind is left out.
 */
#include "context_kinds.h"

#include "CommonDef.h"

const char* ContextKindName(ContextKind kind) {
  switch (kind) {
    case ContextKind::kCodec: return "codec";
    case ContextKind::kWindow: return "window";
    case ContextKind::kDevice: return "device";
    case ContextKind::kChannel: return "channel";
  }
  // Reached only when the value is none of the four enumerators, as a cast from an integer can
  // produce.
  return "unknown";
}

void PrintTo(ContextKind kind, std::ostream* out) { *out << ContextKindName(kind); }

// Every kind starts with its header, so a record is its header's address
// (null stays null).
CONTEXT_HEADER* AllocContext(ContextKind kind, const ContextArguments& arguments) {
  switch (kind) {
    case ContextKind::kCodec: return reinterpret_cast<CONTEXT_HEADER*>(Alloc_CODEC_CONTEXT());
    case ContextKind::kWindow: return reinterpret_cast<CONTEXT_HEADER*>(Alloc_WINDOW_CONTEXT(arguments.windowValues));
    case ContextKind::kDevice:
      return reinterpret_cast<CONTEXT_HEADER*>(Alloc_DEVICE_CONTEXT(arguments.devices, arguments.deviceCount));
    case ContextKind::kChannel:
      return reinterpret_cast<CONTEXT_HEADER*>(
          Alloc_CHANNEL_CONTEXT(arguments.channelHostValue, arguments.channels, arguments.channelCount));
  }
  return nullptr;
}

void FreeContext(ContextKind kind, void* record) {
  switch (kind) {
    case ContextKind::kCodec: Free_CODEC_CONTEXT(static_cast<CODEC_CONTEXT*>(record)); return;
    case ContextKind::kWindow: Free_WINDOW_CONTEXT(static_cast<WINDOW_CONTEXT*>(record)); return;
    case ContextKind::kDevice: Free_DEVICE_CONTEXT(static_cast<DEVICE_CONTEXT*>(record)); return;
    case ContextKind::kChannel: Free_CHANNEL_CONTEXT(static_cast<CHANNEL_CONTEXT*>(record)); return;
  }
}

std::size_t ContextBlockSize(ContextKind kind, const ContextArguments& arguments) {
  switch (kind) {
    case ContextKind::kCodec: return sizeof(CODEC_CONTEXT);
    case ContextKind::kWindow: return sizeof(WINDOW_CONTEXT);
    case ContextKind::kDevice:
      // 3 devices add 3 * sizeof(DEVICE_RECORD). A negative count would become a huge size_t, so
      // the result holds only for counts of 0 or more.
      return sizeof(DEVICE_CONTEXT) + static_cast<std::size_t>(arguments.deviceCount) * sizeof(DEVICE_RECORD);
    case ContextKind::kChannel:
      return sizeof(CHANNEL_CONTEXT) + static_cast<std::size_t>(arguments.channelCount) * sizeof(CHANNEL_RECORD);
  }
  return 0;
}
