// File: context_kinds.h
//
// The four kinds of context record as one value, so that a test, fuzz target
// or stress driver picks a kind at run time and makes or releases a record of
// it through the exported Alloc_ and Free_ functions (link CommonDef).
// Stateless; safe from any thread, as the exported functions are.
#ifndef COMMONDEF_TESTS_SUPPORT_CONTEXT_KINDS_H
#define COMMONDEF_TESTS_SUPPORT_CONTEXT_KINDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "CommonDefContext.h"

enum class ContextKind { kCodec, kWindow, kDevice, kChannel };

constexpr std::size_t kContextKindCount = 4;
constexpr std::array<ContextKind, kContextKindCount> kEveryContextKind = {ContextKind::kCodec, ContextKind::kWindow,
                                                                          ContextKind::kDevice, ContextKind::kChannel};

// The kind's place in kEveryContextKind, for tables with one entry per kind.
constexpr std::size_t IndexOf(ContextKind kind) { return static_cast<std::size_t>(kind); }

// "codec", "window", "device" or "channel".
const char* ContextKindName(ContextKind kind);

// Lets GoogleTest print a kind by its name.
void PrintTo(ContextKind kind, std::ostream* out);

// What the Alloc_ function of each kind is given; each kind reads only its
// own fields (a codec context none).
struct ContextArguments {
  const uint32_t* windowValues = nullptr;
  const DEVICE_RECORD* devices = nullptr;
  int32_t deviceCount = 0;
  uint32_t channelHostValue = 0;
  const CHANNEL_RECORD* channels = nullptr;
  int32_t channelCount = 0;
};

// The record Alloc_ of `kind` makes from `arguments`, null when it refuses
// them. The caller releases it with FreeContext of the same kind.
CONTEXT_HEADER* AllocContext(ContextKind kind, const ContextArguments& arguments);

// Free_ of `kind`: releases `record` (null does nothing).
void FreeContext(ContextKind kind, void* record);

// The bytes of the block AllocContext makes for `arguments` when it accepts
// them: the fixed part of the kind and its entries.
std::size_t ContextBlockSize(ContextKind kind, const ContextArguments& arguments);

#endif  // COMMONDEF_TESTS_SUPPORT_CONTEXT_KINDS_H
