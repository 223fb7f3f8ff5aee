// File: thread_end_calls.h
//
// A Windows DLL that calls back into a test while a thread ends, from the
// places where a host's modules may call the library after the library's own
// end of the thread: its DllMain's DLL_THREAD_DETACH, and a fiber-local
// storage callback. Each call is arranged by the thread itself and made once,
// on that thread, as it ends.
#ifndef COMMONDEF_TESTS_SUPPORT_THREAD_END_CALLS_H
#define COMMONDEF_TESTS_SUPPORT_THREAD_END_CALLS_H

#include "CommonDefExport.h"

#if defined(THREAD_END_CALLS_BUILDING)
#  define THREAD_END_CALLS_API COMMONDEF_MODULE_EXPORT
#else
#  define THREAD_END_CALLS_API COMMONDEF_MODULE_IMPORT
#endif

extern "C" {

typedef void (*ThreadEndCall)(void* argument);

// call(argument) runs in this DLL's DLL_THREAD_DETACH of the calling thread.
THREAD_END_CALLS_API void ThreadEndCalls_AtThreadDetach(ThreadEndCall call, void* argument);

// call(argument) runs in the callback of this DLL's fiber-local storage
// index for the calling thread. The index is allocated by the first call, so
// that it is newer than any index the library allocated before.
THREAD_END_CALLS_API void ThreadEndCalls_InFiberStorageCallback(ThreadEndCall call, void* argument);
}

#endif  // COMMONDEF_TESTS_SUPPORT_THREAD_END_CALLS_H
