/** @file LogUtility.h
 *
 * The log library: a separate shared library (LogUtility.dll /
 * libLogUtility.so) that CommonDef writes its failure lines through. A host
 * that brings its own LogUtility with the same Kz_Write_Log links that one
 * instead. Valid C as well as C++.
 *
 * Every line carries an integer level, a location naming where it comes from
 * (CommonDef passes "Class::Method") and a printf-style message. By default a
 * line goes to standard error as
 *
 *     [<level>] <location>: <message>
 *
 * with a newline added when the message does not end in one. Every other
 * control character of the location or message is written as `\xNN`, byte by
 * byte: the bytes below 0x20 (an embedded newline, a carriage return, a
 * terminal escape), 0x7F, and the C1 controls U+0080 to U+009F in UTF-8
 * (C2 80 to C2 9F, written `\xc2\x85`); on Linux also a byte 0x80 to 0x9F
 * that is not part of a well-formed UTF-8 sequence. Well-formed UTF-8 is
 * written as it is, and on Windows so is text in the ANSI code page, where
 * the bytes 0x80 to 0x9F are printable. So one call writes exactly one line,
 * and a path or name can neither forge another nor send a terminal escape.
 * A host may send the lines to a callback of its own instead
 * (Kz_Set_Log_Sink), which receives the exact bytes. CommonDef writes its
 * lines with none of its own locks held.
 */
#ifndef LOGUTILITY_H
#define LOGUTILITY_H

/** @def LOGUTILITY_API
 * Marks what LogUtility exports: dllexport while LogUtility itself is built
 * (LOGUTILITY_BUILDING), dllimport for its users on Windows, default
 * visibility elsewhere.
 */
/** @def LOGUTILITY_CALL
 * The calling convention of LogUtility's functions: __cdecl on Windows,
 * nothing elsewhere.
 */
#if defined(_WIN32)
#  if defined(LOGUTILITY_BUILDING)
#    define LOGUTILITY_API __declspec(dllexport)
#  else
#    define LOGUTILITY_API __declspec(dllimport)
#  endif
#  define LOGUTILITY_CALL __cdecl
#else
#  define LOGUTILITY_API __attribute__((visibility("default")))
#  define LOGUTILITY_CALL
#endif

/** The library formats with a C99 printf (on MinGW its own, not msvcrt's), so
 * the compiler checks formats against that one. */
#if defined(__MINGW32__) && !defined(__clang__)
#  define LOGUTILITY_PRINTF_FORMAT(format_index, first_value) \
    __attribute__((format(gnu_printf, format_index, first_value)))
#elif defined(__GNUC__)
#  define LOGUTILITY_PRINTF_FORMAT(format_index, first_value) __attribute__((format(printf, format_index, first_value)))
#else
#  define LOGUTILITY_PRINTF_FORMAT(format_index, first_value)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Receives one formatted line: the level and location as given to
 * Kz_Write_Log, the formatted message (NUL-terminated, as the format made it),
 * and the context given to Kz_Set_Log_Sink. The texts live only for the call. */
typedef void(LOGUTILITY_CALL* KZ_LOG_SINK)(void* context, int level, const char* location, const char* message);

/** Writes one line: formats `format` with the values that follow (printf
 * rules) and hands level, location and message to the sink, or writes the
 * whole line to standard error with one write when no sink is set.
 *
 * Returns the length of the formatted message, or -1 when the format could
 * not be applied or memory for the message or line ran out (nothing is
 * written then; no exception leaves the call, and the library stays usable).
 * Null handling: a null location is written as "(null)"; a null format writes
 * nothing and returns -1. Values are never used as formats.
 * Threading: any thread. Lines are delivered one at a time, under the
 * library's lock: two lines never interleave, and the sink is never entered
 * by two threads at once. */
LOGUTILITY_API int LOGUTILITY_CALL Kz_Write_Log(int level, const char* location, const char* format, ...)
    LOGUTILITY_PRINTF_FORMAT(3, 4);

/** Sends every later line to `sink` (with `context`), or back to standard
 * error when `sink` is null.
 *
 * Ownership: the library keeps `context` as given and never frees it.
 * Threading: any thread. When the call returns, the previous sink is not
 * running and will not be called again, so its context may be released.
 * A sink must not call Kz_Write_Log or Kz_Set_Log_Sink (the library's lock is
 * held while it runs), nor wait for a thread that writes a line meanwhile:
 * that line waits for the sink to return. */
LOGUTILITY_API void LOGUTILITY_CALL Kz_Set_Log_Sink(KZ_LOG_SINK sink, void* context);

#ifdef __cplusplus
}
#endif

#endif /* LOGUTILITY_H */
