/** @file CommonDefPlugin.h
 *
 * The plugin registry: a host creates a manager handle, loads plugin
 * libraries under identifiers of its own choosing, looks their exported entry
 * points up by name, and unloads them again by identifier. Each handle has a
 * table of its own. Failures are written through Kz_Write_Log (LogUtility.h),
 * level 300, as one of these lines:
 *
 *   "CPluginObject::RegisterPlugin"          "Cannot Load Plugin:%s, Error:%d\n"
 *   "CPluginObject::UnRegisterPlugin"        "Cannot UnLoad Plugin:%s, Error:%d\n"
 *   "CPluginObject::FindPluginFunction"      "Cannot Found Function:%s from %s, Error:%d\n"
 *   "CPluginManager::RegisterPluginLibrary"  "Register Failed ID has existed %d %s\n"
 *
 * The error code is the platform loader's last error (GetLastError on
 * Windows; on other platforms the same Win32 numbers: 126 library not found,
 * 193 found but not loadable, 127 entry point not found, 6 unload failed,
 * 87 no path; 206 is Windows' ERROR_FILENAME_EXCED_RANGE for a path that
 * LoadLibraryA cannot take). Identifiers appear through "%d", so 4294967295
 * shows as -1. No lock of the library is held while the log function runs:
 * a sink may wait for calls of these functions on other threads, provided
 * those calls write no line themselves (LogUtility delivers one line at a
 * time); it must not call back into LogUtility, also not through one of
 * these functions that fails on the sink's own thread.
 *
 * Threading: any thread may call RegisterPluginLibrary,
 * UnRegisterPluginLibrary and FindPluginFunction on the same handle at the
 * same time, a plugin's initialiser and finaliser (ELF constructors and
 * destructors, DllMain) included, on any handle. No lock of the library is
 * held while the platform loads, unloads or resolves a symbol, or while a
 * plugin's initialiser or finaliser runs, so a slow library start does not
 * hold up lookups of other identifiers.
 *
 * Where Windows looks for a plugin (Linux: dlopen's own rules). The path
 * goes to LoadLibraryA unchanged, and the default search for a bare name,
 * and for the plugin's own dependencies, tries the host program's folder,
 * then the system folders, then the current directory and PATH: a library
 * planted in the folder the host runs in is loaded, and a dependency that
 * sits beside a plugin given by full path is not found (error 126) unless it
 * is also on that search. A host that loads third-party plugins should call
 * SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) once at start
 * (Windows 8 and later), add its plugin folders with AddDllDirectory, and
 * register plugins by full path; then neither the current directory nor
 * PATH is searched. The library changes none of these process-wide
 * settings itself.
 *
 * Memory: no exception leaves these functions. When memory runs out,
 * RegisterPluginLibrary returns -1 with the table as it was before the call,
 * FindPluginFunction returns null (a later call may succeed), and
 * Alloc_KZ_PLUGIN_MANAGER gives a handle whose cell holds null; the handle's
 * lock is free again and the handle stays usable. UnRegisterPluginLibrary
 * and Free_KZ_PLUGIN_MANAGER need no memory. A host that cannot catch C++
 * exceptions (one written in C or built by another compiler) may call them.
 * Valid C as well as C++.
 */
#ifndef COMMONDEF_PLUGIN_H
#define COMMONDEF_PLUGIN_H

#include <stdint.h>

#include "CommonDefExport.h"

/** The address of a manager cell: one pointer-sized block, taken with malloc,
 * that holds the manager or null when creating the manager failed. Every
 * function below accepts a null handle and a cell that holds null. */
typedef void** KZ_PLUGIN_MANAGER;

COMMONDEF_EXTERN_C_BEGIN

/** Creates a manager with an empty table.
 * Returns a new handle whose cell holds the manager, a handle whose cell
 * holds null when the manager could not be created, or null when not even the
 * cell could be taken.
 * Ownership: release the handle with Free_KZ_PLUGIN_MANAGER only.
 * Threading: any thread. */
COMMONDEF_API KZ_PLUGIN_MANAGER COMMONDEF_CALL Alloc_KZ_PLUGIN_MANAGER(void);

/** Destroys the manager in the cell and releases the cell. Libraries still
 * registered stay loaded for the rest of the process, and entry points
 * fetched through the handle stay callable; the library's own bookkeeping for
 * them is released.
 * Null handling: a null handle is a harmless no-op; a cell holding null is
 * just released.
 * Threading: takes no lock. No other call on the same handle may run at the
 * same time, and the handle must not be used afterwards. */
COMMONDEF_API void COMMONDEF_CALL Free_KZ_PLUGIN_MANAGER(KZ_PLUGIN_MANAGER handle);

/** Loads the library at `path` (handed to the platform loader unchanged) under
 * identifier `id`, any 32-bit value.
 * Returns 1 when the library is loaded and registered. Returns -1 when the
 * handle is null or its cell holds null; when `id` is already registered or
 * still loading (the existing entry is left as it is, and a "Register Failed
 * ID has existed" line names its path, unless that path is null or empty);
 * when the load fails ("Cannot Load Plugin" line; `id` is free again
 * afterwards); and when an UnRegisterPluginLibrary of the same `id` ran while
 * this call was loading: that unregistration has removed `id`, and this call
 * unloads the library it loaded again before it returns -1, so no library
 * stays loaded without an entry.
 * Null handling: a null path fails like a path that cannot be loaded and is
 * shown as "(null)" in the line. On Windows a path longer than LoadLibraryA
 * takes (32,767 characters once converted to UTF-16) fails the same way,
 * with error 206, before the loader sees it.
 * Ownership: the path is copied; the caller keeps its text.
 * Threading: any thread; the load runs outside the handle's lock. */
COMMONDEF_API int COMMONDEF_CALL RegisterPluginLibrary(KZ_PLUGIN_MANAGER handle, uint32_t id, const char* path);

/** Removes identifier `id` and unloads its library.
 * Returns 1 when `id` was in the table, also when the unload failed (that
 * failure is logged as "Cannot UnLoad Plugin"). While a lookup on another
 * thread is still resolving a name in that library, this call does not wait
 * for it: that lookup unloads the library as it returns. Returns -1, with no
 * line, when `id` is not registered or the handle is null or holds null. An
 * `id` whose registration is still loading is removed at once (result 1); the
 * registering call then unloads its library and returns -1.
 * Every address fetched from that library is invalid afterwards.
 * Threading: any thread; the unload runs outside the handle's lock. */
COMMONDEF_API int COMMONDEF_CALL UnRegisterPluginLibrary(KZ_PLUGIN_MANAGER handle, uint32_t id);

/** Looks up the entry point `name` (exact, case-sensitive) in the library
 * registered under `id`. A name resolved once is answered from a cache until
 * the library is unregistered.
 * Returns the address, which the caller converts to the function type it
 * expects and may call until the library is unregistered. Returns null when
 * the handle is null or holds null, when `id` is not registered or still
 * loading, or when `name` is null (all without a line), and when the library
 * does not itself define `name` ("Cannot Found Function" line, on every such
 * call). Names of the libraries a plugin depends on, the C library
 * included, are not found through it, on Linux as on Windows.
 * Threading: any thread; lookups on many threads run side by side. */
COMMONDEF_API void* COMMONDEF_CALL FindPluginFunction(KZ_PLUGIN_MANAGER handle, uint32_t id, const char* name);

COMMONDEF_EXTERN_C_END

#endif /* COMMONDEF_PLUGIN_H */
