#include "LogUtility.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace {

// One lock for the sink and for delivering a line: holding it while a line is
// written keeps lines whole and lets Kz_Set_Log_Sink wait out a running sink.
std::mutex deliveryLock;
KZ_LOG_SINK sink = nullptr;
void* sinkContext = nullptr;

// Formats into `message`; returns the message length, or -1 when the format
// cannot be applied or the message cannot be stored.
int FormatValues(std::string& message, const char* format, va_list values) {
  char buffer[512];
  va_list retry;
  va_copy(retry, values);
  int length = std::vsnprintf(buffer, sizeof buffer, format, values);
  try {
    if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
      message.assign(buffer, static_cast<size_t>(length));
    } else if (length >= 0) {
      message.resize(static_cast<size_t>(length));
      std::vsnprintf(&message[0], message.size() + 1, format, retry);
    }
  } catch (const std::bad_alloc&) {
    length = -1;
  }
  va_end(retry);
  return length;
}

// Writes the whole line with one write; false, writing nothing, when the
// line cannot be put together.
bool WriteToStandardError(int level, const char* location, const std::string& message) {
  char levelText[16];
  std::snprintf(levelText, sizeof levelText, "[%d] ", level);
  std::string line;
  try {
    line.append(levelText).append(location).append(": ").append(message);
    if (line.back() != '\n') line += '\n';
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return true;
}

}  // namespace

extern "C" int LOGUTILITY_CALL Kz_Write_Log(int level, const char* location, const char* format, ...) {
  if (format == nullptr) return -1;
  std::string message;
  va_list values;
  va_start(values, format);
  const int length = FormatValues(message, format, values);
  va_end(values);
  if (length < 0) return -1;
  if (location == nullptr) location = "(null)";

  std::lock_guard<std::mutex> hold(deliveryLock);
  if (sink != nullptr) {
    sink(sinkContext, level, location, message.c_str());
  } else if (!WriteToStandardError(level, location, message)) {
    return -1;
  }
  return length;
}

extern "C" void LOGUTILITY_CALL Kz_Set_Log_Sink(KZ_LOG_SINK newSink, void* context) {
  std::lock_guard<std::mutex> hold(deliveryLock);
  sink = newSink;
  sinkContext = context;
}
