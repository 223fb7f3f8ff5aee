// File: stray_bytes.h
//
// What a byte from 0x80 to 0x9F means on standard error where it is not part
// of a well-formed UTF-8 sequence. Linux terminals read UTF-8, and one that
// takes 8-bit controls reads such a byte as a C1 control (0x9B opens an
// escape sequence, as ESC [ does): it is escaped. On Windows the text is in
// the ANSI code page, where these bytes are printable characters (0x80 is the
// euro sign in code page 1252): they are written as they are. Chosen by the
// platform's source file, stray_bytes_posix.cpp or stray_bytes_win.cpp.
// Internal to LogUtility.
#ifndef LOGUTILITY_STRAY_BYTES_H
#define LOGUTILITY_STRAY_BYTES_H

namespace logutility {

extern const bool kStrayC1BytesAreControls;

}  // namespace logutility

#endif  // LOGUTILITY_STRAY_BYTES_H
