/* File: CommonDefExport.h
 *
 * The export macro of CommonDef's public interface. COMMONDEF_API marks what
 * the library exports: dllexport while CommonDef itself is built
 * (COMMONDEF_BUILDING), dllimport for a host on Windows, default visibility on
 * other platforms (the library is built with hidden visibility, so nothing
 * else is visible). COMMONDEF_CALL is the calling convention of the plain
 * functions: __cdecl on Windows, so that the exported names stay undecorated.
 */
#ifndef COMMONDEF_EXPORT_H
#define COMMONDEF_EXPORT_H

#if defined(_WIN32)
#  if defined(COMMONDEF_BUILDING)
#    define COMMONDEF_API __declspec(dllexport)
#  else
#    define COMMONDEF_API __declspec(dllimport)
#  endif
#  define COMMONDEF_CALL __cdecl
#else
#  define COMMONDEF_API __attribute__((visibility("default")))
#  define COMMONDEF_CALL
#endif

#ifdef __cplusplus
#  define COMMONDEF_EXTERN_C_BEGIN extern "C" {
#  define COMMONDEF_EXTERN_C_END }
#  define COMMONDEF_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#  define COMMONDEF_EXTERN_C_BEGIN
#  define COMMONDEF_EXTERN_C_END
#  define COMMONDEF_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#endif /* COMMONDEF_EXPORT_H */
