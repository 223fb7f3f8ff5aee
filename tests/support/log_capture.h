// File: log_capture.h
//
// Collects the lines written through Kz_Write_Log for as long as it lives.
#ifndef COMMONDEF_TESTS_SUPPORT_LOG_CAPTURE_H
#define COMMONDEF_TESTS_SUPPORT_LOG_CAPTURE_H

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "LogUtility.h"

struct LogLine {
  int level;
  std::string location;
  std::string message;

  bool operator==(const LogLine& other) const {
    return level == other.level && location == other.location && message == other.message;
  }
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{" << line.level << ", \"" << line.location << "\", \"" << line.message << "\"}";
}

// The lines the plugin registry writes, all at level 300. A path or name is
// shown as the caller passed it, a null one as "(null)".

// shownId: the identifier as "%d" prints it (4294967295 shows as -1).
inline LogLine DuplicateIdLine(int shownId, const std::string& path) {
  return {300, "CPluginManager::RegisterPluginLibrary",
          "Register Failed ID has existed " + std::to_string(shownId) + " " + path + "\n"};
}

inline LogLine LoadFailureLine(const std::string& path, int error) {
  return {300, "CPluginObject::RegisterPlugin",
          "Cannot Load Plugin:" + path + ", Error:" + std::to_string(error) + "\n"};
}

inline LogLine MissingFunctionLine(const std::string& name, const std::string& path, int error) {
  return {300, "CPluginObject::FindPluginFunction",
          "Cannot Found Function:" + name + " from " + path + ", Error:" + std::to_string(error) + "\n"};
}

inline LogLine UnloadFailureLine(const std::string& path, int error) {
  return {300, "CPluginObject::UnRegisterPlugin",
          "Cannot UnLoad Plugin:" + path + ", Error:" + std::to_string(error) + "\n"};
}

class LogCapture {
 public:
  LogCapture() { Kz_Set_Log_Sink(&LogCapture::Receive, this); }
  ~LogCapture() { Kz_Set_Log_Sink(nullptr, nullptr); }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Hands back the lines collected so far and forgets them.
  std::vector<LogLine> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<LogLine> taken;
    taken.swap(lines_);
    return taken;
  }

 private:
  static void LOGUTILITY_CALL Receive(void* context, int level, const char* location, const char* message) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->lines_.push_back({level, location, message});
  }

  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

#endif  // COMMONDEF_TESTS_SUPPORT_LOG_CAPTURE_H
