#include "LogUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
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

// Appends text with every control byte (below 0x20, and 0x7F) written as
// \xNN, so that a path or name cannot start a line of its own or send
// terminal escapes.
void AppendEscaped(std::string& line, const char* text, size_t length) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (size_t at = 0; at < length; ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != 0x7F) {
      line += static_cast<char>(byte);
    } else {
      const char escaped[] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      line.append(escaped, sizeof escaped);
    }
  }
}

// Writes the whole line with one write; false, writing nothing, when the
// line cannot be put together. The message's own final newline ends the
// line; every other control byte is escaped.
bool WriteToStandardError(int level, const char* location, const std::string& message) {
  char levelText[16];
  std::snprintf(levelText, sizeof levelText, "[%d] ", level);
  const size_t messageLength = !message.empty() && message.back() == '\n' ? message.size() - 1 : message.size();
  std::string line;
  try {
    line.append(levelText);
    AppendEscaped(line, location, std::strlen(location));
    line.append(": ");
    AppendEscaped(line, message.data(), messageLength);
    line += '\n';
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
