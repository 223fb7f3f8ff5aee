// The translation table's hot paths next to the peers a host would otherwise
// pick, each under one std::mutex as the table is under its one lock:
// - guid_translate_hit, guid_translate_miss (a key missed before) and
//   guid_translate_first_miss (each miss recorded): an
//   absl::flat_hash_map from key to value (and, for first misses, an
//   absl::flat_hash_set of the missed keys);
// - guid_reverse_translate: an absl::flat_hash_map from value to the first
//   key carrying it;
// - guid_load: clearing the key map and filling it from the records;
// - guid_translate_hit_contended: hits from several threads at once, total
//   throughput, on the process-wide table of the shared library
//   ("commondef") next to the same table of the library built with the
//   standard locks ("commondef_std_locks": the same table under std::mutex)
//   and the absl table under std::mutex;
// - guid_flood_first_miss: a fresh table takes n first misses of keys built
//   to share one hash under an unseeded form of the table's text hash
//   (crafted_keys.h; "commondef"), against as many random keys of the same
//   length ("random_keys"): a ratio near 1 shows that crafted keys cost what
//   ordinary ones do.
// Both sides read the records through the library's own ChannelRecordSpan,
// ChannelKeyText and ChannelValueText. Names follow "<figure>/<impl>/<records>"
// so that scripts/run-benchmarks.sh pairs the rows; run with repetitions and
// --benchmark_enable_random_interleaving for ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "channel_records.h"
#include "crafted_keys.h"
#include "guid/channel_record_texts.h"
#include "guid/guid_table.h"
#include "library_build.h"
#include "thread_counts.h"

// After the library's headers: absl's legacy thread annotations define the
// same macro names, and from a system header they replace ours quietly.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

namespace {

using CommonDef::internal::ChannelKeyText;
using CommonDef::internal::ChannelRecordSpan;
using CommonDef::internal::ChannelValueText;
using CommonDef::internal::kChannelKeyTag;
using CommonDef::internal::QsGuidManager;

const int64_t kRecordCounts[] = {1000, 100000, 1000000};
constexpr int64_t kContendedRecords = 1000;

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
      keys.push_back(std::string(kChannelKeyTag) + body);
      values.push_back(value);
      missKeys.push_back(std::string(kChannelKeyTag) + guid());
    }
    std::shuffle(keys.begin(), keys.end(), random);
    std::shuffle(values.begin(), values.end(), random);
  }

  ChannelRecords records;
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::vector<std::string> missKeys;
};

const Dataset& DatasetOf(int64_t n) {
  static std::map<int64_t, std::unique_ptr<Dataset>> datasets;
  static std::mutex made;
  std::lock_guard<std::mutex> hold(made);
  std::unique_ptr<Dataset>& dataset = datasets[n];
  if (!dataset) dataset = std::make_unique<Dataset>(static_cast<size_t>(n));
  return *dataset;
}

// The peer: key -> value, value -> first key, the missed keys, all under
// one std::mutex.
class AbslTable {
 public:
  std::string Translate(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto entry = table_.find(key);
    return entry != table_.end() ? entry->second : key;
  }

  std::string TranslateRecordingMiss(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto entry = table_.find(key);
    if (entry != table_.end()) return entry->second;
    std::string answer(key);
    misses_.insert(key);
    return answer;
  }

  std::string ReverseTranslate(const std::string& value) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto first = firstKeys_.find(value);
    return first != firstKeys_.end() ? first->second : value;
  }

  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
    const ChannelRecordSpan span(records, count);
    std::lock_guard<std::mutex> hold(mutex_);
    table_.clear();
    table_.reserve(span.size());
    std::string key;
    for (const CHANNEL_RECORD& record : span) {
      key.assign(kChannelKeyTag).append(ChannelKeyText(record));
      table_.insert_or_assign(key, ChannelValueText(record));
    }
  }

  // Builds the value index of the loaded table (untimed).
  void IndexValues() {
    std::lock_guard<std::mutex> hold(mutex_);
    firstKeys_.clear();
    for (const auto& [key, value] : table_) {
      const auto [first, added] = firstKeys_.try_emplace(value, key);
      if (!added && key < first->second) first->second = key;
    }
  }

  void ClearMisses() {
    std::lock_guard<std::mutex> hold(mutex_);
    misses_.clear();
  }

 private:
  std::mutex mutex_;
  absl::flat_hash_map<std::string, std::string> table_;
  absl::flat_hash_map<std::string, std::string> firstKeys_;
  absl::flat_hash_set<std::string> misses_;
};

// The library's table, under its own lock.
class CommonDefTable {
 public:
  std::string Translate(const std::string& key) { return manager_.Translate(key); }
  std::string TranslateRecordingMiss(const std::string& key) { return manager_.Translate(key); }
  std::string ReverseTranslate(const std::string& value) { return manager_.ReverseTranslate(value); }
  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
    manager_.LoadChannelRecords(records, count);
  }
  void IndexValues() {}
  void ClearMisses() { manager_.ClearMisses(); }

 private:
  QsGuidManager manager_;
};

// The process-wide table of one build of the shared library, reached
// through its exported QsGuidMgr::GetInstance.
template <const LibraryBuild& (*Build)()>
class ProcessWideTable {
 public:
  std::string Translate(const std::string& key) { return table_->Translate(key); }
  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
    table_->LoadChannelRecords(records, count);
  }
  void IndexValues() {}

 private:
  IQsGuidMgr* table_ = Build().template Entry<decltype(QsGuidMgr::GetInstance)>("_ZN9QsGuidMgr11GetInstanceEv")();
};

template <typename Table>
std::unique_ptr<Table> LoadedTable(const Dataset& dataset) {
  auto table = std::make_unique<Table>();
  dataset.records.LoadInto(*table);
  table->IndexValues();
  return table;
}

// Runs lookup over texts, one per iteration, round and round, starting at
// a different place on each thread.
template <typename Lookup>
void LookUpEach(benchmark::State& state, const std::vector<std::string>& texts, Lookup lookup) {
  size_t next = (static_cast<size_t>(state.thread_index()) * 7919) % texts.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(texts[next]));
    if (++next == texts.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Table>
void TranslateHit(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(state.range(0));
  const auto table = LoadedTable<Table>(dataset);
  LookUpEach(state, dataset.keys, [&](const std::string& key) { return table->Translate(key); });
}

// The first miss of each key also puts it into the miss set; that pass is
// made before timing, so the figure is that of a key missed before.
template <typename Table>
void TranslateMiss(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(state.range(0));
  const auto table = LoadedTable<Table>(dataset);
  for (const std::string& key : dataset.missKeys) table->TranslateRecordingMiss(key);
  LookUpEach(state, dataset.missKeys, [&](const std::string& key) { return table->TranslateRecordingMiss(key); });
}

// Every miss recorded: the miss set is emptied (untimed) after each pass
// over the keys.
template <typename Table>
void TranslateFirstMiss(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(state.range(0));
  const auto table = LoadedTable<Table>(dataset);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->TranslateRecordingMiss(dataset.missKeys[next]));
    if (++next == dataset.missKeys.size()) {
      next = 0;
      state.PauseTiming();
      table->ClearMisses();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Table>
void ReverseTranslate(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(state.range(0));
  const auto table = LoadedTable<Table>(dataset);
  LookUpEach(state, dataset.values, [&](const std::string& value) { return table->ReverseTranslate(value); });
}

// Each iteration replaces the table loaded by the previous one, as a host's
// reload does; so does the first, after an untimed load.
template <typename Table>
void Load(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(state.range(0));
  Table table;
  dataset.records.LoadInto(table);
  for (auto _ : state) dataset.records.LoadInto(table);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One table shared by every thread of the run.
template <typename Table>
void TranslateHitContended(benchmark::State& state) {
  const Dataset& dataset = DatasetOf(state.range(0));
  static const std::unique_ptr<Table> shared = LoadedTable<Table>(dataset);
  LookUpEach(state, dataset.keys, [&](const std::string& key) { return shared->Translate(key); });
}

// Each iteration: a fresh table, every key of MakeKeys(n) translated once
// (a first miss). The keys are made once per n, untimed.
template <std::vector<std::string> (*MakeKeys)(size_t)>
void FloodFirstMisses(benchmark::State& state) {
  static std::map<int64_t, std::vector<std::string>> made;
  std::vector<std::string>& keys = made[state.range(0)];
  if (keys.empty()) keys = MakeKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    QsGuidManager manager;
    for (const std::string& key : keys) benchmark::DoNotOptimize(manager.Translate(key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

using Benchmark = void (*)(benchmark::State&);

void RegisterPair(const std::string& figure, Benchmark commondef, Benchmark absl) {
  for (int64_t records : kRecordCounts) {
    benchmark::RegisterBenchmark((figure + "/commondef").c_str(), commondef)->Arg(records);
    benchmark::RegisterBenchmark((figure + "/absl_flat_hash_map").c_str(), absl)->Arg(records);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPair("guid_translate_hit", TranslateHit<CommonDefTable>, TranslateHit<AbslTable>);
  RegisterPair("guid_translate_miss", TranslateMiss<CommonDefTable>, TranslateMiss<AbslTable>);
  RegisterPair("guid_translate_first_miss", TranslateFirstMiss<CommonDefTable>, TranslateFirstMiss<AbslTable>);
  RegisterPair("guid_reverse_translate", ReverseTranslate<CommonDefTable>, ReverseTranslate<AbslTable>);
  RegisterPair("guid_load", Load<CommonDefTable>, Load<AbslTable>);
  for (int64_t keys : {10000, 40000}) {
    benchmark::RegisterBenchmark("guid_flood_first_miss/commondef", FloodFirstMisses<KeysCollidingUnderTheUnseededHash>)
        ->Arg(keys);
    benchmark::RegisterBenchmark("guid_flood_first_miss/random_keys", FloodFirstMisses<RandomKeys>)->Arg(keys);
  }
  const auto registerContended = [](const char* name, void (*function)(benchmark::State&)) {
    for (auto* figure : RegisterThreadedFigure(name, function)) figure->Arg(kContendedRecords);
  };
  registerContended("guid_translate_hit_contended/commondef",
                    TranslateHitContended<ProcessWideTable<LibraryBuild::Project>>);
  registerContended("guid_translate_hit_contended/commondef_std_locks",
                    TranslateHitContended<ProcessWideTable<LibraryBuild::WithStdLocks>>);
  registerContended("guid_translate_hit_contended/absl_flat_hash_map", TranslateHitContended<AbslTable>);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
