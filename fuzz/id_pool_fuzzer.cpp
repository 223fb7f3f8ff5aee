// Fuzz target: ContextIdPool against its literal reference model, call by
// call. The first bytes choose where the search starts (anywhere in the
// 32-bit range, often just below 4294967295 so that runs wrap to 0); the rest
// is a sequence of AllocId and FreeId calls. FreeId arguments are taken from
// the identifiers in use, from around the next candidate, or from the whole
// range, so that releases split, shrink and join runs and miss them.
#include <cstdint>
#include <iterator>

#include "context/context_id_pool.h"
#include "context_id_pool_access.h"
#include "fuzz_input.h"
#include "literal_id_pool.h"

namespace {

using CommonDef::internal::ContextIdPool;
using CommonDef::internal::ContextIdPoolTestAccess;

uint32_t FirstCandidate(FuzzInput& input) {
  switch (input.Below(4)) {
    case 0: return 0;
    case 1: return UINT32_MAX - input.Byte();  // a run soon wraps to 0
    case 2: return input.Byte();
    default: return input.Word();
  }
}

// An identifier in use (the model's n-th, counting from its lowest), or the
// next candidate when none is.
uint32_t InUse(const LiteralIdPool& model, uint32_t n) {
  if (model.InUse().empty()) return model.NextCandidate();
  auto id = model.InUse().begin();
  std::advance(id, n % model.InUse().size());
  return *id;
}

uint32_t FreeArgument(FuzzInput& input, const LiteralIdPool& model) {
  switch (input.Below(4)) {
    case 0:
    case 1: return InUse(model, input.Byte());
    case 2: return model.NextCandidate() + static_cast<uint32_t>(static_cast<int8_t>(input.Byte()));
    default: return input.Word();
  }
}

// Keeps the model's one-step search cheap enough for millions of inputs.
constexpr size_t kMaxInUse = 512;

void CheckAlloc(ContextIdPool& pool, LiteralIdPool& model) {
  if (model.InUse().size() >= kMaxInUse) return;
  const uint32_t expected = model.AllocId();
  FUZZ_CHECK(pool.AllocId() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint32_t first = FirstCandidate(input);
  ContextIdPool pool;
  ContextIdPoolTestAccess::StartSearchAt(pool, first);
  LiteralIdPool model(first);
  while (!input.Empty()) {
    const uint8_t op = input.Byte();
    switch (op % 4) {
      case 0: CheckAlloc(pool, model); break;
      case 1:  // a burst, which builds long runs
        for (uint32_t n = op / 4 % 32 + 1; n > 0; --n) CheckAlloc(pool, model);
        break;
      default: {
        const uint32_t id = FreeArgument(input, model);
        pool.FreeId(id);
        model.FreeId(id);
      }
    }
  }
  // Release everything, highest first, each release checked by taking the
  // identifier back and releasing it again; the last release chooses the
  // next candidate: the pool must then hand out exactly what the model does.
  while (!model.InUse().empty()) {
    const uint32_t id = *model.InUse().rbegin();
    pool.FreeId(id);
    model.FreeId(id);
    CheckAlloc(pool, model);
    pool.FreeId(id);
    model.FreeId(id);
  }
  CheckAlloc(pool, model);
  CheckAlloc(pool, model);
  return 0;
}
