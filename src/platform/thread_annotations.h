// File: thread_annotations.h
//
// Clang thread-safety attributes, checked with -Wthread-safety; with other
// compilers the macros expand to nothing.
#ifndef COMMONDEF_PLATFORM_THREAD_ANNOTATIONS_H
#define COMMONDEF_PLATFORM_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#  define COMMONDEF_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#  define COMMONDEF_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) COMMONDEF_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY COMMONDEF_THREAD_ATTRIBUTE(scoped_lockable)
// Reading the field needs x held at least shared; writing it needs x held exclusively.
#define GUARDED_BY(x) COMMONDEF_THREAD_ATTRIBUTE(guarded_by(x))
// With no argument, the capability meant is the object itself, as in Monitor::Lock.
#define ACQUIRE(...) COMMONDEF_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) COMMONDEF_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) COMMONDEF_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// Accepts a shared or an exclusive hold, as ReadWriteMutex::Unlock needs, since it ends either
// kind.
#define RELEASE_GENERIC(...) COMMONDEF_THREAD_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
#define REQUIRES(...) COMMONDEF_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) COMMONDEF_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// Skips the checks inside the function's body only; callers are still held to its other
// attributes.
#define NO_THREAD_SAFETY_ANALYSIS COMMONDEF_THREAD_ATTRIBUTE(no_thread_safety_analysis)

#endif  // COMMONDEF_PLATFORM_THREAD_ANNOTATIONS_H
