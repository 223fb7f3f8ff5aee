// Fuzz target: the eight exported context functions. The input is a sequence
// of makes (any count, the refused ones included), host writes, release
// callbacks and frees. After each make the whole record is compared with the
// layout built from the arguments; every record is compared again with what
// it must hold before it is freed (also from inside its callback). Programs
// built with the sanitizers link allocator_returns_null, so that refused
// blocks come back as null there too. The
// identifiers are predicted by one literal pool model per kind, which lives
// as long as the process, as the library's pools do. At the end of an input
// every record is freed and fresh records must get the identifiers the model
// predicts, up to the highest one the input handed out: an identifier that
// did not go back to its pool would be skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CommonDefContext.h"
#include "context_kinds.h"
#include "fuzz_input.h"
#include "literal_id_pool.h"
#include "live_identifiers.h"

namespace {

constexpr size_t kMaxLive = 48;
constexpr int32_t kMaxSmallCount = 4;
constexpr size_t kMaxSweep = 4096;

// A live record and every byte it must hold.
struct Record {
  ContextKind kind;
  unsigned char* block;
  std::vector<unsigned char> expected;
  uint32_t id;
  bool overwriteIdInCallback;
};

class ContextFuzzer;
ContextFuzzer* running = nullptr;  // for the release callback

template <typename Field>
void Put(std::vector<unsigned char>& bytes, size_t offset, Field value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Counts of every class: small ones with real entries, the refused ones
// (0 or less for devices, less than 0 for channels) and those whose block
// cannot be had.
int32_t DecodeCount(uint8_t choice, size_t fixedSize, size_t entrySize) {
  if (choice < 160) return static_cast<int32_t>(choice % (kMaxSmallCount + 1));
  if (choice < 176) return 0;
  if (choice < 192) return -1;
  if (choice < 208) return INT32_MIN;
  if (choice < 224) return -static_cast<int32_t>(choice);
  // On 32-bit targets the block size overflows near these counts; on 64-bit
  // ones only INT32_MAX is beyond every heap.
  const size_t fitting = (SIZE_MAX - fixedSize) / entrySize;
  if (fitting < static_cast<size_t>(INT32_MAX)) {
    if (choice < 232) return static_cast<int32_t>(fitting);
    if (choice < 240) return static_cast<int32_t>(fitting + 1);
  }
  return INT32_MAX;
}

class ContextFuzzer {
 public:
  explicit ContextFuzzer(FuzzInput& input) : input_(input) { running = this; }
  ~ContextFuzzer() { running = nullptr; }

  void Step() {
    const uint8_t op = input_.Byte();
    if (op < 96 && live_.size() < kMaxLive) {
      Make(kEveryContextKind[op % kContextKindCount]);
    } else if (op < 192 && !live_.empty()) {
      Free(input_.Byte() % live_.size());
    } else if (op < 216 && !live_.empty()) {
      Write(live_[input_.Byte() % live_.size()]);
    } else if (op < 240 && !live_.empty()) {
      SetCallback(live_[input_.Byte() % live_.size()]);
    } else {
      FreeNull();
    }
  }

  void FinishInput() {
    while (!live_.empty()) Free(live_.size() - 1);
    for (ContextKind kind : kEveryContextKind) Sweep(kind);
  }

  // The release callback: the record must be whole while it runs. It may
  // overwrite the identifier (which must not change what goes back) and
  // makes and frees a codec context of its own.
  void OnRelease(void* block) {
    FUZZ_CHECK(releasing_ != nullptr && releasing_->block == block);
    FUZZ_CHECK(std::memcmp(block, releasing_->expected.data(), releasing_->expected.size()) == 0);
    ++callbacks_;
    if (releasing_->overwriteIdInCallback) static_cast<CONTEXT_HEADER*>(block)->id ^= 0x5A5A5A5Au;
    CODEC_CONTEXT* inner = Alloc_CODEC_CONTEXT();
    LiteralIdPool& codecModel = models_[IndexOf(ContextKind::kCodec)];
    const uint32_t innerId = codecModel.AllocId();
    FUZZ_CHECK(inner != nullptr && inner->header.id == innerId);
    NoteHandedOut(ContextKind::kCodec, innerId);
    Free_CODEC_CONTEXT(inner);
    codecModel.FreeId(innerId);
  }

 private:
  static void Release(void* block) { running->OnRelease(block); }

  void Make(ContextKind kind) {
    switch (kind) {
      case ContextKind::kCodec: Expect(kind, Alloc_CODEC_CONTEXT(), sizeof(CODEC_CONTEXT), nullptr); break;
      case ContextKind::kWindow: MakeWindow(); break;
      case ContextKind::kDevice: MakeDevice(); break;
      case ContextKind::kChannel: MakeChannel(); break;
    }
  }

  void MakeWindow() {
    if (input_.Below(8) == 0) {
      FUZZ_CHECK(Alloc_WINDOW_CONTEXT(nullptr) == nullptr);
      return;
    }
    const uint32_t values[2] = {input_.Word(), input_.Word()};
    const auto layout = [&](std::vector<unsigned char>& bytes, const unsigned char*) {
      Put(bytes, offsetof(WINDOW_CONTEXT, firstWindowValue), values[0]);
      Put(bytes, offsetof(WINDOW_CONTEXT, secondWindowValue), values[1]);
    };
    Expect(ContextKind::kWindow, Alloc_WINDOW_CONTEXT(values), sizeof(WINDOW_CONTEXT), layout);
  }

  // count entries in a heap block of exactly their size, filled from the
  // input; null for a count of 0 or less.
  template <typename Entry>
  std::unique_ptr<Entry[]> Entries(int32_t count) {
    const size_t entries = count > 0 && count <= kMaxSmallCount ? static_cast<size_t>(count) : (count > 0 ? 1 : 0);
    if (entries == 0) return nullptr;
    std::unique_ptr<Entry[]> block(new Entry[entries]);
    const uint8_t seed = input_.Byte();
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block.get());
    for (size_t i = 0; i < entries * sizeof(Entry); ++i) bytes[i] = static_cast<unsigned char>(seed + i * 131);
    const std::string head = input_.Bytes(input_.Below(16));
    std::copy(head.begin(), head.end(), bytes);
    return block;
  }

  void MakeDevice() {
    const int32_t count = DecodeCount(input_.Byte(), sizeof(DEVICE_CONTEXT), sizeof(DEVICE_RECORD));
    const auto entries = Entries<DEVICE_RECORD>(count);
    DEVICE_CONTEXT* context = Alloc_DEVICE_CONTEXT(entries.get(), count);
    if (count <= 0 || count > kMaxSmallCount) {
      FUZZ_CHECK(context == nullptr);
      return;
    }
    const size_t entryBytes = static_cast<size_t>(count) * sizeof(DEVICE_RECORD);
    const auto layout = [&](std::vector<unsigned char>& bytes, const unsigned char* block) {
      Put(bytes, offsetof(DEVICE_CONTEXT, deviceCount), count);
      Put(bytes, offsetof(DEVICE_CONTEXT, deviceRecords), block + sizeof(DEVICE_CONTEXT));
      std::memcpy(bytes.data() + sizeof(DEVICE_CONTEXT), entries.get(), entryBytes);
    };
    Expect(ContextKind::kDevice, context, sizeof(DEVICE_CONTEXT) + entryBytes, layout);
  }

  void MakeChannel() {
    const int32_t count = DecodeCount(input_.Byte(), sizeof(CHANNEL_CONTEXT), sizeof(CHANNEL_RECORD));
    const uint32_t hostValue = input_.Word();
    auto entries = Entries<CHANNEL_RECORD>(count);
    if (count == 0 && input_.Below(2) == 0) entries.reset(new CHANNEL_RECORD[1]);  // not read
    CHANNEL_CONTEXT* context = Alloc_CHANNEL_CONTEXT(hostValue, entries.get(), count);
    if (count < 0 || count > kMaxSmallCount) {
      FUZZ_CHECK(context == nullptr);
      return;
    }
    const size_t entryBytes = static_cast<size_t>(count) * sizeof(CHANNEL_RECORD);
    const auto layout = [&](std::vector<unsigned char>& bytes, const unsigned char* block) {
      Put(bytes, offsetof(CHANNEL_CONTEXT, channelHostValue), hostValue);
      Put(bytes, offsetof(CHANNEL_CONTEXT, channelCount), count);
      Put(bytes, offsetof(CHANNEL_CONTEXT, channelRecords), count > 0 ? block + sizeof(CHANNEL_CONTEXT) : nullptr);
      if (count > 0) std::memcpy(bytes.data() + sizeof(CHANNEL_CONTEXT), entries.get(), entryBytes);
    };
    Expect(ContextKind::kChannel, context, sizeof(CHANNEL_CONTEXT) + entryBytes, layout);
  }

  // Checks a new record against its layout: the model's identifier, the
  // fields that `layout` writes, zero everywhere else.
  template <typename Context, typename Layout>
  void Expect(ContextKind kind, Context* context, size_t size, const Layout& layout) {
    FUZZ_CHECK(context != nullptr);
    unsigned char* block = reinterpret_cast<unsigned char*>(context);
    Record record{kind, block, std::vector<unsigned char>(size, 0), models_[IndexOf(kind)].AllocId(), false};
    Put(record.expected, offsetof(CONTEXT_HEADER, id), record.id);
    if constexpr (!std::is_same_v<Layout, std::nullptr_t>) layout(record.expected, block);
    FUZZ_CHECK(std::memcmp(block, record.expected.data(), size) == 0);
    FUZZ_CHECK(liveIds_.Enter(kind, record.id));
    NoteHandedOut(kind, record.id);
    live_.push_back(std::move(record));
  }

  void NoteHandedOut(ContextKind kind, uint32_t id) {
    const size_t index = IndexOf(kind);
    if (id > highest_[index] || !handedOut_[index]) highest_[index] = id;
    handedOut_[index] = true;
  }

  // The host writes bytes that are its own: the host bytes, the codec body,
  // the window values and the entries.
  void Write(Record& record) {
    const size_t fixed = record.kind == ContextKind::kCodec    ? offsetof(CODEC_CONTEXT, codecBody)
                         : record.kind == ContextKind::kWindow ? offsetof(WINDOW_CONTEXT, firstWindowValue)
                         : record.kind == ContextKind::kDevice ? sizeof(DEVICE_CONTEXT)
                                                               : sizeof(CHANNEL_CONTEXT);
    size_t offset = offsetof(CONTEXT_HEADER, hostBytes) + input_.Below(8);
    if (record.expected.size() > fixed && input_.Below(2) == 0) {
      offset = fixed + input_.Word() % (record.expected.size() - fixed);
    }
    const uint8_t value = input_.Byte();
    record.block[offset] = value;
    record.expected[offset] = value;
  }

  void SetCallback(Record& record) {
    const CONTEXT_RELEASE_CALLBACK release = &ContextFuzzer::Release;
    reinterpret_cast<CONTEXT_HEADER*>(record.block)->release = release;
    Put(record.expected, offsetof(CONTEXT_HEADER, release), release);
    record.overwriteIdInCallback = input_.Below(2) == 0;
  }

  void Free(size_t index) {
    Record record = std::move(live_[index]);
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(index));
    FUZZ_CHECK(std::memcmp(record.block, record.expected.data(), record.expected.size()) == 0);
    CONTEXT_RELEASE_CALLBACK release = nullptr;
    std::memcpy(&release, record.expected.data() + offsetof(CONTEXT_HEADER, release), sizeof release);
    const long callbacksBefore = callbacks_;
    releasing_ = &record;
    FreeContext(record.kind, record.block);
    releasing_ = nullptr;
    FUZZ_CHECK(callbacks_ - callbacksBefore == (release != nullptr ? 1 : 0));
    models_[IndexOf(record.kind)].FreeId(record.id);
    liveIds_.Leave(record.kind, record.id);
  }

  void FreeNull() {
    Free_CODEC_CONTEXT(nullptr);
    Free_WINDOW_CONTEXT(nullptr);
    Free_DEVICE_CONTEXT(nullptr);
    Free_CHANNEL_CONTEXT(nullptr);
  }

  // With nothing of `kind` live, fresh records must get the model's
  // identifiers all the way past the highest one handed out. They are freed
  // again in reverse, so the pool ends where it started.
  void Sweep(ContextKind kind) {
    if (!handedOut_[IndexOf(kind)]) return;
    static const uint32_t kWindowValues[2] = {0, 0};
    static const DEVICE_RECORD kDevice1[1] = {};
    ContextArguments arguments;
    arguments.windowValues = kWindowValues;
    arguments.devices = kDevice1;
    arguments.deviceCount = 1;
    arguments.channelHostValue = 7;
    const auto layout = [&](std::vector<unsigned char>& bytes, const unsigned char* block) {
      if (kind == ContextKind::kDevice) {
        Put(bytes, offsetof(DEVICE_CONTEXT, deviceCount), arguments.deviceCount);
        Put(bytes, offsetof(DEVICE_CONTEXT, deviceRecords), block + sizeof(DEVICE_CONTEXT));
      } else if (kind == ContextKind::kChannel) {
        Put(bytes, offsetof(CHANNEL_CONTEXT, channelHostValue), arguments.channelHostValue);
      }
    };
    const uint32_t stop = highest_[IndexOf(kind)] + 1;
    for (size_t n = 0; n < kMaxSweep; ++n) {
      Expect(kind, AllocContext(kind, arguments), ContextBlockSize(kind, arguments), layout);
      if (live_.back().id == stop) break;
    }
    while (!live_.empty()) Free(live_.size() - 1);
    handedOut_[IndexOf(kind)] = false;
  }

  FuzzInput& input_;
  std::vector<Record> live_;
  const Record* releasing_ = nullptr;
  long callbacks_ = 0;
  // Identifiers of this input, for the sweep at its end.
  uint32_t highest_[kContextKindCount] = {};
  bool handedOut_[kContextKindCount] = {};
  // What outlives one input, as the library's pools do.
  static LiteralIdPool models_[kContextKindCount];
  static LiveIdentifiers liveIds_;
};

LiteralIdPool ContextFuzzer::models_[kContextKindCount];
LiveIdentifiers ContextFuzzer::liveIds_;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  ContextFuzzer fuzzer(input);
  while (!input.Empty()) fuzzer.Step();
  fuzzer.FinishInput();
  return 0;
}
