// The translation table's hot paths, each next to a simple reference in the
// same run:
// - Translate (hit and miss) against std::map::find under a std::mutex;
// - ReverseTranslate against the literal scan of the table in key order;
// - LoadChannelRecords against the same load without the value index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "channel_records.h"
#include "guid/guid_table.h"
#include "literal_guid_table.h"
#include "platform/thread_mutex.h"

namespace {

// n records with GUID-like key texts and channel names as values, every
// value distinct; the keys and values in random order for the lookups, and
// as many keys that no record has.
struct Dataset {
  explicit Dataset(size_t n) : records(n) {
    std::mt19937 random(static_cast<uint32_t>(n));
    const auto guid = [&] {
      char text[40];
      std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%04X%08X}", static_cast<unsigned>(random()),
                    static_cast<unsigned>(random() & 0xFFFF), static_cast<unsigned>(random() & 0xFFFF),
                    static_cast<unsigned>(random() & 0xFFFF), static_cast<unsigned>(random() & 0xFFFF),
                    static_cast<unsigned>(random()));
      return std::string(text);
    };
    for (size_t i = 0; i < n; ++i) {
      const std::string body = guid();
      const std::string value = "Device " + std::to_string(i / 16) + " channel " + std::to_string(i % 16);
      records.Set(i, value, body);
      keys.push_back("[QS]" + body);
      values.push_back(value);
      missKeys.push_back("[QS]" + guid());
    }
    std::shuffle(keys.begin(), keys.end(), random);
    std::shuffle(values.begin(), values.end(), random);
  }

  ChannelRecords records;
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::vector<std::string> missKeys;
};

const Dataset& DatasetOf(size_t n) {
  static std::map<size_t, std::unique_ptr<Dataset>> datasets;
  std::unique_ptr<Dataset>& dataset = datasets[n];
  if (!dataset) dataset = std::make_unique<Dataset>(n);
  return *dataset;
}

// The reference of Translate: a bare map under a std::mutex.
class MapUnderMutex {
 public:
  explicit MapUnderMutex(const Dataset& dataset) {
    LiteralGuidTable literal;
    dataset.records.LoadInto(literal);
    table_ = literal.table();
  }

  std::string Translate(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto entry = table_.find(key);
    return entry != table_.end() ? entry->second : key;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> table_;
};

// The reference of LoadChannelRecords: the same load, table only.
class TableWithoutIndex {
 public:
  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
    ThreadLib::MutexLock hold(mutex_);
    table_.clear();
    if (records == nullptr || count == nullptr || *count <= 0) return;
    std::string key;
    const CHANNEL_RECORD* record = *records;
    for (int32_t i = 0; i < *count; ++i, ++record) {
      key.assign("[QS]");
      key.append(FieldText(record->bytes + CHANNEL_RECORD_KEY_OFFSET, kKeyFieldBytes));
      const std::string_view value = FieldText(record->bytes + CHANNEL_RECORD_VALUE_OFFSET, kValueFieldBytes);
      const auto hint = table_.lower_bound(key);
      if (hint != table_.end() && hint->first == key) {
        hint->second.assign(value);
      } else {
        table_.emplace_hint(hint, key, value);
      }
    }
  }

 private:
  static std::string_view FieldText(const uint8_t* field, size_t fieldBytes) {
    const char* text = reinterpret_cast<const char*>(field);
    const void* nul = std::memchr(text, '\0', fieldBytes);
    return std::string_view(text, nul ? static_cast<const char*>(nul) - text : fieldBytes);
  }

  ThreadLib::ThreadMutex mutex_;
  std::map<std::string, std::string, std::less<>> table_ GUARDED_BY(mutex_);
};

// Runs translate over the given texts, one per iteration, round and round.
template <typename Translate>
void TranslateEach(benchmark::State& state, const std::vector<std::string>& texts, Translate translate) {
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(translate(texts[next]));
    if (++next == texts.size()) next = 0;
  }
}

void BM_Translate_Hit(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  QsGuidManager manager;
  dataset.records.LoadInto(manager);
  TranslateEach(state, dataset.keys, [&](const std::string& key) { return manager.Translate(key); });
}

void BM_MapUnderMutex_Hit(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  MapUnderMutex reference(dataset);
  TranslateEach(state, dataset.keys, [&](const std::string& key) { return reference.Translate(key); });
}

// The first miss of each key also inserts it into the miss set; that pass is
// made before timing, so the figure is that of a key missed before.
void BM_Translate_Miss(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  QsGuidManager manager;
  dataset.records.LoadInto(manager);
  for (const std::string& key : dataset.missKeys) manager.Translate(key);
  TranslateEach(state, dataset.missKeys, [&](const std::string& key) { return manager.Translate(key); });
}

// Every miss inserting into the miss set: the set is emptied (untimed) after
// each pass over the keys.
void BM_Translate_FirstMiss(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  QsGuidManager manager;
  dataset.records.LoadInto(manager);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.Translate(dataset.missKeys[next]));
    if (++next == dataset.missKeys.size()) {
      next = 0;
      state.PauseTiming();
      manager.ClearMisses();
      state.ResumeTiming();
    }
  }
}

void BM_MapUnderMutex_Miss(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  MapUnderMutex reference(dataset);
  TranslateEach(state, dataset.missKeys, [&](const std::string& key) { return reference.Translate(key); });
}

void BM_ReverseTranslate(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  QsGuidManager manager;
  dataset.records.LoadInto(manager);
  TranslateEach(state, dataset.values, [&](const std::string& value) { return manager.ReverseTranslate(value); });
}

void BM_LiteralScan_ReverseTranslate(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  LiteralGuidTable literal;
  dataset.records.LoadInto(literal);
  TranslateEach(state, dataset.values, [&](const std::string& value) { return literal.ReverseTranslate(value); });
}

// Each iteration replaces the table loaded by the previous one, as a host's
// reload does.
template <typename Table>
void LoadEach(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(static_cast<size_t>(state.range(0)));
  Table table;
  for (auto _ : state) dataset.records.LoadInto(table);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadChannelRecords(benchmark::State& state) { LoadEach<QsGuidManager>(state); }
void BM_LoadWithoutIndex(benchmark::State& state) { LoadEach<TableWithoutIndex>(state); }

BENCHMARK(BM_Translate_Hit)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapUnderMutex_Hit)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Translate_Miss)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Translate_FirstMiss)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapUnderMutex_Miss)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ReverseTranslate)->Arg(10000)->Arg(100000);
BENCHMARK(BM_LiteralScan_ReverseTranslate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadChannelRecords)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWithoutIndex)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
