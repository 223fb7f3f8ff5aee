#include "loader_probe.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace loader_probe {

namespace {

std::atomic<bool> unloadsFail{false};

// Made on the first lookup, which may come before this file's static objects
// are constructed (the library's objects look platform calls up as they
// start on Windows), and never destroyed, since lookups may come while the
// program ends.
class LookupCounts {
 public:
  static LookupCounts& Instance() {
    static auto* const counts = new LookupCounts;
    return *counts;
  }

  void Note(const char* name) {
    const std::lock_guard<std::mutex> hold(mutex_);
    ++counts_[name];
  }

  long Of(const char* name) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = counts_.find(name);
    return found != counts_.end() ? found->second : 0;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, long, std::less<>> counts_;
};

}  // namespace

long LookupsOf(const char* name) { return LookupCounts::Instance().Of(name); }

FailingUnloads::FailingUnloads() { unloadsFail.store(true); }
FailingUnloads::~FailingUnloads() { unloadsFail.store(false); }

namespace detail {

void NoteLookup(const char* name) {
  if (name != nullptr) LookupCounts::Instance().Note(name);
}

bool UnloadsFail() { return unloadsFail.load(); }

}  // namespace detail

}  // namespace loader_probe
