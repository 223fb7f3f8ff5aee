// commondef_stress [threads] [operations per thread] [seed]
//
// Runs every subsystem of CommonDef at once from many threads and checks,
// while it runs and at its end:
// - context records: no two live records of one kind share an identifier,
//   every record keeps what its maker wrote into it, and at the end every
//   identifier is back in its pool (fresh records count up from 0 again
//   without a gap);
// - GUID translation: every answer agrees with a model. Each thread owns its
//   keys, and the work goes in rounds: one thread loads a table holding keys
//   of every thread, all threads translate their own keys while that thread
//   reloads the same table, all threads add identities for their own keys,
//   then one thread checks the miss set and empties both;
// - plugin registry: each thread owns a few identifiers of one shared handle
//   and all of them look up one common library; every result and every log
//   line is what the model says, and no fixture library is loaded at the end;
// - log: every line is delivered whole, exactly once, on the thread whose
//   call wrote it; each expected failure writes exactly one line, and no
//   line comes unexpected;
// - value holders: each thread's own objects and the process-wide ones
//   (used under a lock of the program's own) hand back what was stored.
// Any violation is printed and makes the exit status 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonDef.h"
#include "LogUtility.h"
#include "channel_records.h"
#include "fixture_observer.h"
#include "log_capture.h"

namespace {

constexpr int kKinds = 4;
const char* const kKindNames[kKinds] = {"codec", "window", "device", "channel"};
constexpr size_t kMaxLiveRecords = 16;
constexpr int kOpsPerRound = 400;
constexpr int kLoadedKeysPerThread = 8;
constexpr int kPluginIdsPerThread = 4;
constexpr uint32_t kCommonPluginId = UINT32_MAX;  // shown as -1 in log lines
const std::string kAlphaPath = FIXTURE_ALPHA_PATH;
const std::string kBetaPath = FIXTURE_BETA_PATH;

// ---------------------------------------------------------------------------
// Reporting

std::atomic<long> violations{0};
std::mutex reportLock;

void Violation(const std::string& what) {
  if (violations.fetch_add(1) < 20) {
    std::lock_guard<std::mutex> hold(reportLock);
    std::fprintf(stderr, "violation: %s\n", what.c_str());
  }
}

void Check(bool condition, const std::string& what) {
  if (!condition) Violation(what);
}

struct Figures {
  std::atomic<long> contextOps{0}, identifiersChecked{0}, callbacks{0};
  std::atomic<long> guidOps{0}, reloads{0};
  std::atomic<long> pluginOps{0};
  std::atomic<long> logOps{0}, linesChecked{0};
  std::atomic<long> settingsOps{0};
};
Figures figures;

// ---------------------------------------------------------------------------
// Log lines, collected per thread: the sink runs on the thread that wrote
// the line.

thread_local std::vector<LogLine>* threadLines = nullptr;
std::atomic<long> strayLines{0};

void LOGUTILITY_CALL ReceiveLine(void*, int level, const char* location, const char* message) {
  if (threadLines == nullptr) {
    strayLines.fetch_add(1);
    return;
  }
  threadLines->push_back({level, location, message});
}

// What one thread expects its next calls to write.
class LineChecker {
 public:
  LineChecker() { threadLines = &received_; }
  ~LineChecker() { threadLines = nullptr; }
  LineChecker(const LineChecker&) = delete;
  LineChecker& operator=(const LineChecker&) = delete;

  void Expect(const LogLine& line) { expected_.push_back(line); }

  // The lines received since the last call must be exactly those expected.
  void Settle(const char* after) {
    if (received_ != expected_) {
      std::string what = std::string("log lines after ") + after + ": expected " + std::to_string(expected_.size()) +
                         ", received " + std::to_string(received_.size());
      for (const LogLine& line : received_) what += "\n  got [" + line.location + "] " + line.message;
      for (const LogLine& line : expected_) what += "\n  want [" + line.location + "] " + line.message;
      Violation(what);
    }
    figures.linesChecked.fetch_add(static_cast<long>(received_.size()));
    received_.clear();
    expected_.clear();
  }

 private:
  std::vector<LogLine> received_;
  std::vector<LogLine> expected_;
};

// ---------------------------------------------------------------------------
// Threads meet between the phases of a round.

class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    const long generation = generation_;
    if (++waiting_ == parties_) {
      waiting_ = 0;
      ++generation_;
      changed_.notify_all();
      return;
    }
    changed_.wait(hold, [&] { return generation_ != generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int parties_;
  int waiting_ = 0;
  long generation_ = 0;
};

// ---------------------------------------------------------------------------
// Identifiers of live context records, per kind: entered right after the
// Alloc_ function returns, left right before the Free_ function is called.
// The library holds an identifier in use for longer than that, so entering
// one that is there already means two live records share it.

class LiveIdentifiers {
 public:
  void Enter(int kind, uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!live_[kind].insert(id).second) {
      Violation(std::string("two live ") + kKindNames[kind] + " records hold identifier " + std::to_string(id));
    }
    highest_[kind] = std::max(highest_[kind], id);
    figures.identifiersChecked.fetch_add(1, std::memory_order_relaxed);
  }
  void Leave(int kind, uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    live_[kind].erase(id);
  }
  size_t Live(int kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    return live_[kind].size();
  }
  uint32_t Highest(int kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    return highest_[kind];
  }

 private:
  std::mutex mutex_;
  std::set<uint32_t> live_[kKinds];
  uint32_t highest_[kKinds] = {};
};

LiveIdentifiers liveIdentifiers;

// The header of a record of any kind, made and released by kind.
CONTEXT_HEADER* MakeRecord(int kind, uint32_t stamp) {
  static const uint32_t kWindowValues[2] = {0x01020304u, 0xA0B0C0D0u};
  static const DEVICE_RECORD kDevices[2] = {};
  static const CHANNEL_RECORD kChannels[2] = {};
  switch (kind) {
    case 0: return reinterpret_cast<CONTEXT_HEADER*>(Alloc_CODEC_CONTEXT());
    case 1: return reinterpret_cast<CONTEXT_HEADER*>(Alloc_WINDOW_CONTEXT(kWindowValues));
    case 2: return reinterpret_cast<CONTEXT_HEADER*>(Alloc_DEVICE_CONTEXT(kDevices, 1 + static_cast<int32_t>(stamp % 2)));
    default: return reinterpret_cast<CONTEXT_HEADER*>(Alloc_CHANNEL_CONTEXT(stamp, kChannels, static_cast<int32_t>(stamp % 3)));
  }
}

void FreeRecord(int kind, CONTEXT_HEADER* header) {
  switch (kind) {
    case 0: Free_CODEC_CONTEXT(reinterpret_cast<CODEC_CONTEXT*>(header)); break;
    case 1: Free_WINDOW_CONTEXT(reinterpret_cast<WINDOW_CONTEXT*>(header)); break;
    case 2: Free_DEVICE_CONTEXT(reinterpret_cast<DEVICE_CONTEXT*>(header)); break;
    default: Free_CHANNEL_CONTEXT(reinterpret_cast<CHANNEL_CONTEXT*>(header)); break;
  }
}

bool FreshHeader(const CONTEXT_HEADER* header) {
  static const uint8_t kZero[8] = {};
  return std::memcmp(header->hostBytes, kZero, sizeof kZero) == 0 && header->release == nullptr;
}

// ---------------------------------------------------------------------------
// The GUID round: what the leading thread loads, and what every thread
// learns from it.

std::string LoadedKey(int round, int thread, int i) {
  return "r" + std::to_string(round) + "t" + std::to_string(thread) + "k" + std::to_string(i);
}
std::string LoadedValue(int round, int thread, int i) {
  return "v" + std::to_string(round) + "t" + std::to_string(thread) + "k" + std::to_string(i);
}

struct GuidRound {
  ChannelRecords records{size_t{0}};  // made anew by the leader each round
  std::atomic<bool> missResolved{false};
};

// ---------------------------------------------------------------------------

struct Shared {
  int threads;
  int opsPerThread;
  uint64_t seed;
  Barrier barrier;
  GuidRound round;
  KZ_PLUGIN_MANAGER plugins;
  std::mutex settingsLock;  // the host's part: the value holders are not locked
};

class Worker {
 public:
  Worker(Shared& shared, int index)
      : shared_(shared), index_(index), random_(shared.seed * 1000003u + static_cast<uint64_t>(index)) {}

  void Run() {
    current = this;
    const int rounds = (shared_.opsPerThread + kOpsPerRound - 1) / kOpsPerRound;
    int remaining = shared_.opsPerThread;
    for (int round = 0; round < rounds; ++round) {
      const int ops = std::min(remaining, kOpsPerRound);
      remaining -= ops;
      PlayRound(round, ops);
    }
    while (!records_.empty()) FreeOne(records_.size() - 1);
    for (const auto& [id, plugin] : plugins_) {
      Check(UnRegisterPluginLibrary(shared_.plugins, id) == 1, "unregistering an own identifier at the end");
    }
    plugins_.clear();
    lines_.Settle("the last unregistrations");
    current = nullptr;
  }

 private:
  struct Record {
    int kind;
    CONTEXT_HEADER* header;
    uint32_t id;
    uint8_t stamp[8];
  };

  enum Phase { kTranslate, kAddIdentities };

  void PlayRound(int round, int ops) {
    const bool leader = index_ == 0;
    missed_.clear();
    shared_.barrier.Wait();
    if (leader) LoadRound(round);
    shared_.barrier.Wait();
    PlayPhase(round, ops / 2, kTranslate);
    shared_.barrier.Wait();
    PlayPhase(round, ops - ops / 2, kAddIdentities);
    shared_.barrier.Wait();
    if (leader) CloseRound();
  }

  void PlayPhase(int round, int ops, Phase phase) {
    for (int i = 0; i < ops; ++i) {
      const uint32_t pick = Next(100);
      if (pick < 40) {
        ContextOp();
      } else if (pick < 65) {
        GuidOp(round, phase);
      } else if (pick < 85) {
        PluginOp();
      } else if (pick < 95) {
        LogOp();
      } else {
        SettingsOp();
      }
    }
  }

  uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  // --- context records

  void ContextOp() {
    figures.contextOps.fetch_add(1, std::memory_order_relaxed);
    if (records_.size() < kMaxLiveRecords && (records_.empty() || Next(2) == 0)) {
      MakeOne(static_cast<int>(Next(kKinds)), Next(4) == 0);
    } else {
      FreeOne(Next(static_cast<uint32_t>(records_.size())));
    }
  }

  void MakeOne(int kind, bool withCallback) {
    const uint32_t serial = ++serial_;
    CONTEXT_HEADER* header = MakeRecord(kind, serial);
    if (header == nullptr) {
      Violation(std::string("no ") + kKindNames[kind] + " record made");
      return;
    }
    Check(FreshHeader(header), std::string("a new ") + kKindNames[kind] + " record is not zeroed");
    liveIdentifiers.Enter(kind, header->id);
    Record record{kind, header, header->id, {}};
    std::memcpy(record.stamp, &index_, 4);
    std::memcpy(record.stamp + 4, &serial, 4);
    std::memcpy(header->hostBytes, record.stamp, 8);
    if (withCallback) header->release = &Worker::Release;
    records_.push_back(record);
  }

  void FreeOne(size_t at) {
    const Record record = records_[at];
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(at));
    Check(record.header->id == record.id && std::memcmp(record.header->hostBytes, record.stamp, 8) == 0,
          std::string("a live ") + kKindNames[record.kind] + " record was changed by someone else");
    liveIdentifiers.Leave(record.kind, record.id);
    releasing_ = &record;
    FreeRecord(record.kind, record.header);
    releasing_ = nullptr;
  }

  // Runs inside a Free_ function: the record is still whole, and the library
  // may be called again, here to make and release a codec record.
  static void Release(void* block) {
    Worker* self = current;
    figures.callbacks.fetch_add(1, std::memory_order_relaxed);
    const auto* header = static_cast<const CONTEXT_HEADER*>(block);
    Check(self->releasing_ != nullptr && self->releasing_->header == header &&
              std::memcmp(header->hostBytes, self->releasing_->stamp, 8) == 0,
          "a release callback saw another record or a changed one");
    CONTEXT_HEADER* inner = MakeRecord(0, 0);
    if (inner == nullptr) {
      Violation("no codec record made inside a callback");
      return;
    }
    liveIdentifiers.Enter(0, inner->id);
    liveIdentifiers.Leave(0, inner->id);
    FreeRecord(0, inner);
  }

  // --- GUID translation

  void LoadRound(int round) {
    ChannelRecords& records = shared_.round.records;
    records = ChannelRecords(static_cast<size_t>(shared_.threads) * (kLoadedKeysPerThread + 1));
    size_t next = 0;
    for (int thread = 0; thread < shared_.threads; ++thread) {
      // An earlier record with the same key, whose value the later one
      // replaces.
      records.Set(next++, "stale", LoadedKey(round, thread, 0));
      for (int i = 0; i < kLoadedKeysPerThread; ++i) {
        records.Set(next++, LoadedValue(round, thread, i), LoadedKey(round, thread, i));
      }
    }
    Reload();
    shared_.round.missResolved = false;
  }

  void Reload() {
    shared_.round.records.LoadInto(*QsGuidMgr::GetInstance());
    figures.reloads.fetch_add(1, std::memory_order_relaxed);
  }

  void CloseRound() {
    IQsGuidMgr* guid = QsGuidMgr::GetInstance();
    Check(guid->HasResolvableMisses() == shared_.round.missResolved.load(),
          "HasResolvableMisses disagrees with the round's misses");
    guid->ClearTable();
    Check(!guid->HasResolvableMisses(), "HasResolvableMisses after ClearTable");
    guid->ClearMisses();
  }

  void GuidOp(int round, Phase phase) {
    figures.guidOps.fetch_add(1, std::memory_order_relaxed);
    IQsGuidMgr* guid = QsGuidMgr::GetInstance();
    const int i = static_cast<int>(Next(kLoadedKeysPerThread));
    const std::string key = "[QS]" + LoadedKey(round, index_, i);
    const std::string value = LoadedValue(round, index_, i);
    const std::string miss = key + "m";
    if (phase == kTranslate) {
      switch (Next(4)) {
        case 0:
          Check(guid->Translate(key) == value, "Translate of a loaded key");
          break;
        case 1:
          Check(guid->ReverseTranslate(value) == key, "ReverseTranslate of a loaded value");
          break;
        case 2:
          Check(guid->Translate(miss) == miss, "Translate of a missing key");
          missed_.insert(miss);
          break;
        default:
          if (index_ == 0) {
            Reload();  // the same table: every other thread's answers stay
          } else {
            Check(guid->ReverseTranslate(miss) == miss, "ReverseTranslate of a missing value");
          }
      }
      return;
    }
    switch (Next(3)) {
      case 0:
        // The key now translates to itself and its loaded value to nothing.
        guid->AddIdentity(key.c_str());
        Check(guid->Translate(key) == key, "Translate after AddIdentity of a loaded key");
        Check(guid->ReverseTranslate(value) == value, "ReverseTranslate of a replaced value");
        Check(guid->ReverseTranslate(key) == key, "ReverseTranslate of an identity");
        break;
      case 1:
        if (missed_.count(miss) != 0) {
          guid->AddIdentity(miss.c_str());
          shared_.round.missResolved = true;
          Check(guid->HasResolvableMisses(), "HasResolvableMisses after resolving an own miss");
        }
        Check(guid->Translate(miss) == miss, "Translate of an own miss");
        missed_.insert(miss);
        break;
      default: {
        const std::string identity = "i" + std::to_string(round) + "t" + std::to_string(index_) + "n" +
                                     std::to_string(Next(4));
        guid->AddIdentity(identity.c_str());
        Check(guid->Translate(identity) == identity && guid->ReverseTranslate(identity) == identity,
              "an added identity");
      }
    }
  }

  // --- plugin registry

  void PluginOp() {
    figures.pluginOps.fetch_add(1, std::memory_order_relaxed);
    KZ_PLUGIN_MANAGER handle = shared_.plugins;
    const uint32_t id = static_cast<uint32_t>(index_ * kPluginIdsPerThread) + Next(kPluginIdsPerThread);
    const auto registered = plugins_.find(id);
    switch (Next(6)) {
      case 0: {
        static const char* const kPaths[] = {FIXTURE_ALPHA_PATH, FIXTURE_BETA_PATH, FIXTURE_MISSING_PATH,
                                             FIXTURE_TEXT_FILE_PATH, nullptr};
        static const int kErrors[] = {0, 0, 126, 193, 87};
        const int which = static_cast<int>(Next(5));
        const int result = RegisterPluginLibrary(handle, id, kPaths[which]);
        if (registered != plugins_.end()) {
          Check(result == -1, "registering an identifier twice");
          lines_.Expect(DuplicateIdLine(static_cast<int>(id), registered->second == kAlpha ? kAlphaPath : kBetaPath));
        } else if (which < 2) {
          Check(result == 1, "registering a fixture library");
          plugins_[id] = which;
        } else {
          Check(result == -1, "registering a path that does not load");
          lines_.Expect(LoadFailureLine(kPaths[which] ? kPaths[which] : "(null)", kErrors[which]));
        }
        lines_.Settle("a registration");
        break;
      }
      case 1: {
        Check(UnRegisterPluginLibrary(handle, id) == (registered != plugins_.end() ? 1 : -1), "an unregistration");
        if (registered != plugins_.end()) plugins_.erase(registered);
        lines_.Settle("an unregistration");
        break;
      }
      case 2:
      case 3: {
        const auto which = reinterpret_cast<int (*)()>(FindPluginFunction(handle, id, "Plugin_Which"));
        if (registered == plugins_.end()) {
          Check(which == nullptr, "a lookup through an absent identifier");
        } else {
          Check(which != nullptr && which() == registered->second, "a lookup through an own identifier");
        }
        Check(FindPluginFunction(handle, id, nullptr) == nullptr, "a lookup of a null name");
        if (registered != plugins_.end()) {
          Check(FindPluginFunction(handle, id, "Plugin_Missing") == nullptr, "a lookup of a missing name");
          lines_.Expect(
              MissingFunctionLine("Plugin_Missing", registered->second == kAlpha ? kAlphaPath : kBetaPath, 127));
        }
        lines_.Settle("own lookups");
        break;
      }
      case 4: {
        const auto add = reinterpret_cast<int (*)(int, int)>(FindPluginFunction(handle, kCommonPluginId, "Plugin_Add"));
        Check(add != nullptr && add(40, 2) == 42, "a lookup through the common identifier");
        lines_.Settle("a common lookup");
        break;
      }
      default:
        Check(RegisterPluginLibrary(handle, kCommonPluginId, FIXTURE_BETA_PATH) == -1,
              "registering the common identifier again");
        lines_.Expect(DuplicateIdLine(-1, kAlphaPath));
        lines_.Settle("a duplicate registration");
    }
  }

  // --- log

  void LogOp() {
    figures.logOps.fetch_add(1, std::memory_order_relaxed);
    // Long payloads take the library's second formatting path.
    const std::string payload(Next(4) == 0 ? 400 + Next(400) : Next(40), static_cast<char>('a' + Next(26)));
    const unsigned serial = ++serial_;
    const int length = Kz_Write_Log(123, "Stress::LogOp", "thread %d line %u %s\n", index_, serial, payload.c_str());
    const std::string message =
        "thread " + std::to_string(index_) + " line " + std::to_string(serial) + " " + payload + "\n";
    Check(length == static_cast<int>(message.size()), "the length Kz_Write_Log returns");
    lines_.Expect({123, "Stress::LogOp", message});
    lines_.Settle("a line of the program's own");
  }

  // --- value holders

  void SettingsOp() {
    figures.settingsOps.fetch_add(1, std::memory_order_relaxed);
    std::string id(Next(24), '\0');
    for (char& c : id) c = static_cast<char>(Next(256));
    std::vector<uint32_t> addresses(Next(6));
    for (uint32_t& address : addresses) address = static_cast<uint32_t>(random_());

    session_.SetDelSessDevID(id);
    const P2pSessionMgr sessionCopy(session_);
    Check(session_.GetDelSessDevID() == id && sessionCopy.GetDelSessDevID() == id, "an own session identifier");
    addresses_.SetIpAddrs(addresses);
    LocalIpAddress addressesCopy;
    addressesCopy = addresses_;
    Check(addresses_.GetIpAddrs() == addresses && addressesCopy.GetIpAddrs() == addresses, "an own address list");

    std::lock_guard<std::mutex> hold(shared_.settingsLock);
    P2pSessionMgr::GetInstance()->SetDelSessDevID(id);
    LocalIpAddress::GetInstance()->SetIpAddrs(addresses);
    Check(P2pSessionMgr::GetInstance()->GetDelSessDevID() == id && LocalIpAddress::GetInstance()->GetIpAddrs() == addresses,
          "the process-wide value holders");
  }

  static thread_local Worker* current;

  Shared& shared_;
  const int index_;
  std::mt19937_64 random_;
  uint32_t serial_ = 0;
  LineChecker lines_;
  std::vector<Record> records_;
  const Record* releasing_ = nullptr;
  std::set<std::string> missed_;
  std::map<uint32_t, int> plugins_;  // own identifier -> fixture
  P2pSessionMgr session_;
  LocalIpAddress addresses_;
};

thread_local Worker* Worker::current = nullptr;

// With every record freed and the anchor (the first record of its kind,
// identifier 0) freed last, the pool's next candidate is 0 and nothing is in
// use: fresh records must count 0, 1, 2, ... past the highest identifier the
// run handed out.
void CheckPoolIsEmpty(int kind, CONTEXT_HEADER* anchor) {
  const uint32_t highest = liveIdentifiers.Highest(kind);
  Check(liveIdentifiers.Live(kind) == 1, std::string("live ") + kKindNames[kind] + " records at the end");
  liveIdentifiers.Leave(kind, anchor->id);
  FreeRecord(kind, anchor);
  std::vector<CONTEXT_HEADER*> fresh;
  for (uint32_t expected = 0; expected <= highest + 1; ++expected) {
    CONTEXT_HEADER* header = MakeRecord(kind, expected);
    if (header == nullptr) {
      Violation("no record made at the end");
      break;
    }
    fresh.push_back(header);
    if (header->id != expected) {
      Violation(std::string("identifier ") + std::to_string(expected) + " of the " + kKindNames[kind] +
                " pool did not come back (got " + std::to_string(header->id) + ")");
      break;
    }
  }
  for (auto header = fresh.rbegin(); header != fresh.rend(); ++header) FreeRecord(kind, *header);
}

int ParseArgument(int argc, char** argv, int index, long fallback, long low, long high) {
  if (argc <= index) return static_cast<int>(fallback);
  char* end = nullptr;
  const long value = std::strtol(argv[index], &end, 10);
  if (*end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "usage: %s [threads 1..256] [operations per thread 1..] [seed]\n", argv[0]);
    std::exit(2);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = ParseArgument(argc, argv, 1, 8, 1, 256);
  const int opsPerThread = ParseArgument(argc, argv, 2, 20000, 1, 2000000000L);
  const uint64_t seed = static_cast<uint64_t>(ParseArgument(argc, argv, 3, 1, 0, 2000000000L));
  const auto start = std::chrono::steady_clock::now();

  Kz_Set_Log_Sink(&ReceiveLine, nullptr);
  Shared shared{threads, opsPerThread, seed, Barrier(threads), {}, Alloc_KZ_PLUGIN_MANAGER(), {}};
  if (shared.plugins == nullptr || *shared.plugins == nullptr) {
    std::fprintf(stderr, "no plugin manager\n");
    return 1;
  }
  {
    LineChecker lines;
    Check(RegisterPluginLibrary(shared.plugins, kCommonPluginId, FIXTURE_ALPHA_PATH) == 1, "the common library");
    lines.Settle("the common registration");
  }
  // One record of each kind, identifier 0, kept for the whole run.
  CONTEXT_HEADER* anchors[kKinds];
  for (int kind = 0; kind < kKinds; ++kind) {
    anchors[kind] = MakeRecord(kind, 0);
    if (anchors[kind] == nullptr || anchors[kind]->id != 0) {
      std::fprintf(stderr, "the first %s record must get identifier 0\n", kKindNames[kind]);
      return 1;
    }
    liveIdentifiers.Enter(kind, 0);
  }

  std::vector<std::thread> workers;
  for (int index = 0; index < threads; ++index) {
    workers.emplace_back([&shared, index] { Worker(shared, index).Run(); });
  }
  for (std::thread& worker : workers) worker.join();

  for (int kind = 0; kind < kKinds; ++kind) CheckPoolIsEmpty(kind, anchors[kind]);
  {
    LineChecker lines;
    Check(UnRegisterPluginLibrary(shared.plugins, kCommonPluginId) == 1, "unregistering the common library");
    lines.Settle("the common unregistration");
  }
  Free_KZ_PLUGIN_MANAGER(shared.plugins);
  for (int plugin = 0; plugin < kFixturePluginCount; ++plugin) {
    Check(FixtureObserver_LiveCount(plugin) == 0, "a fixture library is still loaded at the end");
  }
  Check(!QsGuidMgr::GetInstance()->HasResolvableMisses(), "misses left at the end");
  Kz_Set_Log_Sink(nullptr, nullptr);
  Check(strayLines.load() == 0, std::to_string(strayLines.load()) + " log lines on no thread that expected one");

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("commondef_stress: %d threads x %d operations, seed %llu, %.2f s\n", threads, opsPerThread,
              static_cast<unsigned long long>(seed), seconds);
  std::printf("  context records   %10ld ops, %ld identifiers checked unique, %ld release callbacks\n",
              figures.contextOps.load(), figures.identifiersChecked.load(), figures.callbacks.load());
  std::printf("  GUID translation  %10ld ops, %ld loads of the round table\n", figures.guidOps.load(),
              figures.reloads.load());
  std::printf("  plugin registry   %10ld ops\n", figures.pluginOps.load());
  std::printf("  log               %10ld ops, %ld lines checked\n", figures.logOps.load(), figures.linesChecked.load());
  std::printf("  value holders     %10ld ops\n", figures.settingsOps.load());
  std::printf("  violations        %10ld\n", violations.load());
  return violations.load() == 0 ? 0 : 1;
}
