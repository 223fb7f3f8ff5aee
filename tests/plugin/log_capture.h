// File: log_capture.h
//
// Collects the lines written through Kz_Write_Log for as long as it lives.
#ifndef COMMONDEF_TESTS_PLUGIN_LOG_CAPTURE_H
#define COMMONDEF_TESTS_PLUGIN_LOG_CAPTURE_H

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

// Installs itself as the log sink on construction. The destructor clears the sink instead of
// restoring an earlier one, so captures should not be nested.
class LogCapture {
 public:
  LogCapture() { Kz_Set_Log_Sink(&LogCapture::Receive, this); }
  ~LogCapture() { Kz_Set_Log_Sink(nullptr, nullptr); }

  // The sink holds this object's address, which a copy would not share.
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
  // Static because the sink is a plain function pointer; context brings back the object. The lock
  // lets several threads log during a capture. Both texts must be non-null, as each is copied into
  // a std::string.
  static void LOGUTILITY_CALL Receive(void* context, int level, const char* location, const char* message) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->lines_.push_back({level, location, message});
  }

  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

#endif  // COMMONDEF_TESTS_PLUGIN_LOG_CAPTURE_H
