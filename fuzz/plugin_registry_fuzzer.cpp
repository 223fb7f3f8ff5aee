// Fuzz target: the exported plugin functions against a small model of one
// handle's table. The input is a sequence of registrations (the fixture
// libraries, missing paths, a file that is no library, null), lookups
// (exported names twice over, so the second comes from the cache, missing
// names, null) and unregistrations over a few identifiers, with handles
// dropped and remade now and then. After every call the result, the log
// lines it wrote (captured through Kz_Set_Log_Sink) and which fixture
// libraries are loaded must be what the model says.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CommonDefPlugin.h"
#include "fixture_observer.h"
#include "fuzz_input.h"
#include "log_capture.h"

namespace {

using WhichFunction = int (*)();
using AddFunction = int (*)(int, int);

struct PathCase {
  const char* path;
  int plugin;  // the fixture it loads, or -1 when the load fails
  int error;   // the error code of a failed load
};

// The empty path has no fixed code across platforms; -1 lets any code pass.
const PathCase kPaths[] = {
    {FIXTURE_ALPHA_PATH, kAlpha, 0},
    {FIXTURE_BETA_PATH, kBeta, 0},
    {FIXTURE_MISSING_PATH, -1, 126},
    {FIXTURE_MISSING_BARE_NAME, -1, 126},
    {FIXTURE_TEXT_FILE_PATH, -1, 193},
    {nullptr, -1, 87},
    {"", -1, -1},
};
constexpr int kPathCount = sizeof kPaths / sizeof kPaths[0];

const uint32_t kIds[] = {0, 1, 7, UINT32_MAX};

class PluginFuzzer {
 public:
  explicit PluginFuzzer(FuzzInput& input) : input_(input), handle_(Alloc_KZ_PLUGIN_MANAGER()) {
    FUZZ_CHECK(handle_ != nullptr && *handle_ != nullptr);
  }

  ~PluginFuzzer() {
    for (const auto& [id, path] : table_) FUZZ_CHECK(UnRegisterPluginLibrary(handle_, id) == 1);
    table_.clear();
    Free_KZ_PLUGIN_MANAGER(handle_);
    CheckLoaded();
    FUZZ_CHECK(log_.Take().empty());
  }

  void Step() {
    const uint8_t op = input_.Byte();
    const uint32_t id = kIds[input_.Below(4)];
    if (op < 80) {
      Register(id, kPaths[input_.Below(kPathCount)]);
    } else if (op < 176) {
      Find(id);
    } else if (op < 232) {
      const int expected = table_.erase(id) != 0 ? 1 : -1;
      FUZZ_CHECK(UnRegisterPluginLibrary(handle_, id) == expected);
    } else if (op < 248) {
      WithoutManager(id);
    } else {
      Renew();
    }
    ExpectLines();
    CheckLoaded();
  }

 private:
  void Register(uint32_t id, const PathCase& path) {
    const int result = RegisterPluginLibrary(handle_, id, path.path);
    const auto present = table_.find(id);
    if (present != table_.end()) {
      FUZZ_CHECK(result == -1);
      expected_.push_back(DuplicateIdLine(static_cast<int>(id), kPaths[present->second].path));
      return;
    }
    if (path.plugin >= 0) {
      FUZZ_CHECK(result == 1);
      table_[id] = static_cast<int>(&path - kPaths);
      return;
    }
    FUZZ_CHECK(result == -1);
    const std::string shown = path.path != nullptr ? path.path : "(null)";
    if (path.error >= 0) {
      expected_.push_back(LoadFailureLine(shown, path.error));
    } else {
      expectedLoadFailures_.push_back(shown);
    }
  }

  void Find(uint32_t id) {
    const uint8_t choice = input_.Byte();
    const auto registered = table_.find(id);
    if (choice < 128) {
      const bool which = choice % 2 == 0;
      void* first = FindPluginFunction(handle_, id, which ? "Plugin_Which" : "Plugin_Add");
      void* second = FindPluginFunction(handle_, id, which ? "Plugin_Which" : "Plugin_Add");
      FUZZ_CHECK(first == second);
      if (registered == table_.end()) {
        FUZZ_CHECK(first == nullptr);
      } else if (which) {
        FUZZ_CHECK(first != nullptr && reinterpret_cast<WhichFunction>(first)() == kPaths[registered->second].plugin);
      } else {
        FUZZ_CHECK(first != nullptr && reinterpret_cast<AddFunction>(first)(40, 2) == 42);
      }
      return;
    }
    if (choice < 144) {
      FUZZ_CHECK(FindPluginFunction(handle_, id, nullptr) == nullptr);
      return;
    }
    // Names that no fixture exports: other letter case, empty, or made of
    // input bytes behind a prefix that no library has.
    std::string name = choice < 160 ? "plugin_which" : choice < 176 ? "" : "Fuzz_" + input_.Bytes(input_.Below(16));
    name = name.c_str();  // the function sees the text up to its first NUL
    FUZZ_CHECK(FindPluginFunction(handle_, id, name.c_str()) == nullptr);
    if (registered != table_.end()) {
      expected_.push_back(MissingFunctionLine(name, kPaths[registered->second].path, 127));
    }
  }

  // A null handle and a cell that holds no manager refuse every call, with
  // no line.
  void WithoutManager(uint32_t id) {
    void* emptyCell = nullptr;
    for (KZ_PLUGIN_MANAGER handle : {static_cast<KZ_PLUGIN_MANAGER>(nullptr), &emptyCell}) {
      FUZZ_CHECK(RegisterPluginLibrary(handle, id, FIXTURE_ALPHA_PATH) == -1);
      FUZZ_CHECK(FindPluginFunction(handle, id, "Plugin_Which") == nullptr);
      FUZZ_CHECK(UnRegisterPluginLibrary(handle, id) == -1);
    }
    Free_KZ_PLUGIN_MANAGER(nullptr);
  }

  // Drops the handle with its libraries still loaded (they stay loaded for
  // the rest of the process) and starts a new one.
  void Renew() {
    for (const auto& [id, path] : table_) ++detached_[kPaths[path].plugin];
    table_.clear();
    Free_KZ_PLUGIN_MANAGER(handle_);
    handle_ = Alloc_KZ_PLUGIN_MANAGER();
    FUZZ_CHECK(handle_ != nullptr && *handle_ != nullptr);
  }

  void ExpectLines() {
    const std::vector<LogLine> captured = log_.Take();
    FUZZ_CHECK(captured.size() == expected_.size() + expectedLoadFailures_.size());
    for (size_t i = 0; i < expected_.size(); ++i) FUZZ_CHECK(captured[i] == expected_[i]);
    for (size_t i = 0; i < expectedLoadFailures_.size(); ++i) {
      const LogLine& line = captured[expected_.size() + i];
      const std::string head = "Cannot Load Plugin:" + expectedLoadFailures_[i] + ", Error:";
      int error = 0;
      char end = 0;
      FUZZ_CHECK(line.level == 300 && line.location == "CPluginObject::RegisterPlugin");
      FUZZ_CHECK(line.message.compare(0, head.size(), head) == 0);
      FUZZ_CHECK(std::sscanf(line.message.c_str() + head.size(), "%d%c", &error, &end) == 2 && end == '\n');
    }
    expected_.clear();
    expectedLoadFailures_.clear();
  }

  // A fixture is loaded while some registration or dropped handle holds it.
  void CheckLoaded() {
    int references[kFixturePluginCount] = {detached_[kAlpha], detached_[kBeta]};
    for (const auto& [id, path] : table_) ++references[kPaths[path].plugin];
    for (int plugin = 0; plugin < kFixturePluginCount; ++plugin) {
      FUZZ_CHECK(FixtureObserver_LiveCount(plugin) == (references[plugin] > 0 ? 1 : 0));
    }
  }

  FuzzInput& input_;
  KZ_PLUGIN_MANAGER handle_;
  LogCapture log_;
  std::map<uint32_t, int> table_;  // identifier -> index in kPaths
  std::vector<LogLine> expected_;
  std::vector<std::string> expectedLoadFailures_;  // lines whose code is not fixed
  // Loaded for the rest of the process by dropped handles.
  static int detached_[kFixturePluginCount];
};

int PluginFuzzer::detached_[kFixturePluginCount] = {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  PluginFuzzer fuzzer(input);
  while (!input.Empty()) fuzzer.Step();
  return 0;
}
