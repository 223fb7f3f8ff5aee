/** @file CommonDefExport.h
 *
 * The export macros of CommonDef's public interface, and the same pair for
 * the modules that a host builds itself.
 *
 * See each macro below.
 */
#ifndef COMMONDEF_EXPORT_H
#define COMMONDEF_EXPORT_H

/** @def COMMONDEF_API
 * Marks what CommonDef exports: dllexport while CommonDef itself is built
 * (COMMONDEF_BUILDING), dllimport for a host on Windows, default visibility
 * on other platforms (the library is built with hidden visibility, so nothing
 * else is visible). COMMONDEF_STATIC is defined only by CommonDef's own
 * build, for its programs that link the library's objects directly instead of
 * the DLL; then nothing is imported. A host defines neither.
 */
/** @def COMMONDEF_MODULE_EXPORT
 * For a host's own shared libraries and plugins (and the libraries those
 * share): a module marks what it exports with COMMONDEF_MODULE_EXPORT, and a
 * program or module that links it marks the same declarations with
 * COMMONDEF_MODULE_IMPORT. Windows: dllexport. Other platforms: default
 * visibility, so that a module built with hidden visibility still exports
 * them. A plugin's entry points that a host looks up by name are extern "C"
 * and COMMONDEF_CALL, so that their names stay undecorated.
 */
/** @def COMMONDEF_MODULE_IMPORT
 * The other half of COMMONDEF_MODULE_EXPORT: dllimport on Windows, default
 * visibility on other platforms.
 */
/** @def COMMONDEF_CALL
 * The calling convention of the plain functions: __cdecl on Windows, so that
 * the exported names stay undecorated; nothing elsewhere.
 */
/** @def COMMONDEF_EXTERN_C_BEGIN
 * Opens C linkage for the declarations that follow in C++; nothing in C.
 */
/** @def COMMONDEF_EXTERN_C_END
 * Closes what COMMONDEF_EXTERN_C_BEGIN opened.
 */
/** @def COMMONDEF_STATIC_ASSERT
 * A compile-time check in C and C++ alike (static_assert, _Static_assert).
 */

#if defined(_WIN32)
#  define COMMONDEF_MODULE_EXPORT __declspec(dllexport)
#  define COMMONDEF_MODULE_IMPORT __declspec(dllimport)
#  define COMMONDEF_CALL __cdecl
#else
#  define COMMONDEF_MODULE_EXPORT __attribute__((visibility("default")))
#  define COMMONDEF_MODULE_IMPORT __attribute__((visibility("default")))
#  define COMMONDEF_CALL
#endif

#if defined(COMMONDEF_BUILDING)
#  define COMMONDEF_API COMMONDEF_MODULE_EXPORT
#elif defined(COMMONDEF_STATIC) && defined(_WIN32)
#  define COMMONDEF_API
#else
#  define COMMONDEF_API COMMONDEF_MODULE_IMPORT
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
