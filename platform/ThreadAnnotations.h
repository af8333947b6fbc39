// Annotations for clang's thread-safety analysis (-Wthread-safety): they say
// which lock guards a member and which lock a function expects its caller to
// hold, so that the compiler checks what comments could only claim. Other
// compilers see nothing.
//
// The lock types that carry them are in platform/Mutex.h.
#pragma once

#if defined(__clang__)
#define MFD_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MFD_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#ifndef CAPABILITY
#define CAPABILITY(x) MFD_THREAD_ANNOTATION(capability(x))
#endif

// A type whose objects hold a lock for as long as they live.
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY MFD_THREAD_ANNOTATION(scoped_lockable)
#endif

// A member read or written only while the lock is held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) MFD_THREAD_ANNOTATION(guarded_by(x))
#endif

// A pointer member whose pointee is used only while the lock is held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) MFD_THREAD_ANNOTATION(pt_guarded_by(x))
#endif

// The caller holds the lock(s) for the whole call.
#ifndef REQUIRES
#define REQUIRES(...) MFD_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif

// The caller must not hold the lock(s): the function takes them itself.
#ifndef EXCLUDES
#define EXCLUDES(...) MFD_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif

// The function takes / lets go of the lock(s).
#ifndef ACQUIRE
#define ACQUIRE(...) MFD_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) MFD_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif

// The function fails (or aborts) unless the lock is held.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) MFD_THREAD_ANNOTATION(assert_capability(x))
#endif

// The function returns a reference to the lock named: callers may lock it
// through the function and the analysis knows which lock that is.
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) MFD_THREAD_ANNOTATION(lock_returned(x))
#endif

// The analysis does not look at this function. Every use says why in a
// comment beside it.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS MFD_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
