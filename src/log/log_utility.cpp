#include "LogUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "stray_bytes.h"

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

// The length of the well-formed UTF-8 sequence that starts at bytes (left
// bytes in all), or 0 where none does: a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF, or a sequence cut
// short.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t left) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The range of the second byte; every later one is 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t at = 2; at < length; ++at) {
    if (bytes[at] < 0x80 || bytes[at] > 0xBF) return 0;
  }
  return length;
}

// Appends text with every control character written as \xNN, each of its
// bytes: the C0 controls (below 0x20), DEL (0x7F) and the C1 controls
// (U+0080 to U+009F, C2 80 to C2 9F in UTF-8; and where stray_bytes.h says
// so, a byte 0x80 to 0x9F outside any UTF-8 sequence), so that a path or
// name cannot start a line of its own or send terminal escapes. Well-formed
// UTF-8 stays as it is.
void AppendEscaped(std::string& line, const char* text, size_t length) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  auto escape = [&line](unsigned char byte) {
    const char escaped[] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    line.append(escaped, sizeof escaped);
  };
  for (size_t at = 0; at < length;) {
    const unsigned char byte = bytes[at];
    const size_t sequence = Utf8SequenceLength(bytes + at, length - at);
    const bool control =
        byte < 0x20 || byte == 0x7F || (sequence == 0 && byte <= 0x9F && logutility::kStrayC1BytesAreControls);
    if (sequence == 2 && byte == 0xC2 && bytes[at + 1] <= 0x9F) {
      escape(byte);
      escape(bytes[at + 1]);
      at += 2;
    } else if (control) {
      escape(byte);
      ++at;
    } else {
      const size_t kept = sequence > 0 ? sequence : 1;
      line.append(text + at, kept);
      at += kept;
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
