/*
 * Counts heap allocations made on the calling thread while an AllocationCounter exists. Each build
 * replaces the allocation entry points so that every call goes through noteAllocation first.
 * Sanitizer builds replace only the C++ new operators, Windows builds receive linker-wrapped CRT
 * calls, and other builds define the C allocation functions over glibc's __libc_ ones.
 * noteAllocation adds one to a per-thread count only while that thread's counting flag is set. The
 * constructor records the current count and sets the flag, count reports the growth since then,
 * and the destructor clears the flag. Frees are never counted.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined (_WIN32)
 #include <windows.h>

namespace
{
// mingw's thread_local allocates on a thread's first access, which would recurse into the
// wrapped malloc: the two per-thread values live in native TLS slots instead.
DWORD countingSlot = TLS_OUT_OF_INDEXES;
// Holds the running count directly in the pointer-sized slot value.
DWORD countSlot = TLS_OUT_OF_INDEXES;

// A static object allocates both slots during static initialisation. Until then, or if allocation
// fails, the slots stay TLS_OUT_OF_INDEXES and nothing is counted.
struct Slots
{
    Slots()
    {
        countSlot = TlsAlloc();
        countingSlot = TlsAlloc();
    }
} slots;

std::size_t allocationsOnThisThread()
{
    return countSlot == TLS_OUT_OF_INDEXES ? 0 : (std::size_t) TlsGetValue (countSlot);
}

void setCountingOnThisThread (bool counting)
{
    TlsSetValue (countingSlot, counting ? (void*) 1 : nullptr);
}

inline void noteAllocation()
{
    if (countingSlot == TLS_OUT_OF_INDEXES)
        return;

    // TlsGetValue resets the thread's last-error value, so it is saved and restored. Callers
    // checking GetLastError after an allocation then see their own error.
    const auto error = GetLastError();

    if (TlsGetValue (countingSlot) != nullptr)
        TlsSetValue (countSlot, (void*) (allocationsOnThisThread() + 1));

    SetLastError (error);
}
} // namespace
#else
namespace
{
thread_local bool countingOnThisThread = false;
thread_local std::size_t allocationsOnThisThreadCount = 0;

std::size_t allocationsOnThisThread()             { return allocationsOnThisThreadCount; }
void setCountingOnThisThread (bool counting)      { countingOnThisThread = counting; }

inline void noteAllocation()
{
    if (countingOnThisThread)
        ++allocationsOnThisThreadCount;
}
} // namespace
#endif

#if MQD_SANITIZED || defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
// Sanitizer builds own malloc; count C++ allocations only.
void* operator new (std::size_t size)
{
    noteAllocation();

    // A zero-byte request becomes one byte, so new still returns a distinct non-null pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// The array and nothrow forms reach the same counting path.
void* operator new[] (std::size_t size)                            { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void operator delete (void* p) noexcept                              { std::free (p); }
void operator delete[] (void* p) noexcept                            { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                 { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept               { std::free (p); }
#elif defined (_WIN32)
// The Windows test binary is linked with --wrap for these, so calls from every object and static
// library of the link (JUCE, Rubber Band, libstdc++'s operator new) come here first. The CRT's
// aligned allocators are called through their import pointers (__imp_ names): those pointers are
// wrapped too, and point here.
using AlignedMalloc = void* (*) (size_t, size_t);
using AlignedRealloc = void* (*) (void*, size_t, size_t);

extern "C"
{
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
extern AlignedMalloc __real___imp__aligned_malloc;
extern AlignedRealloc __real___imp__aligned_realloc;

void* __wrap__aligned_malloc (size_t size, size_t alignment)
{
    noteAllocation();
    return __real___imp__aligned_malloc (size, alignment);
}

void* __wrap__aligned_realloc (void* p, size_t size, size_t alignment)
{
    noteAllocation();
    return __real___imp__aligned_realloc (p, size, alignment);
}

AlignedMalloc __wrap___imp__aligned_malloc = __wrap__aligned_malloc;
AlignedRealloc __wrap___imp__aligned_realloc = __wrap__aligned_realloc;

void* __wrap_malloc (size_t size)
{
    noteAllocation();
    return __real_malloc (size);
}

void* __wrap_calloc (size_t n, size_t size)
{
    noteAllocation();
    return __real_calloc (n, size);
}

void* __wrap_realloc (void* p, size_t size)
{
    noteAllocation();
    return __real_realloc (p, size);
}
}
#else
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}


extern "C"
{
// Defining these in the binary replaces the C library's versions, so allocations from every
// library in the process are seen here.
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

// Forwards to the same memalign, with the alignment first as in the C signature.
void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, size);

    if (p == nullptr)
        return 12; // ENOMEM

    *out = p;
    return 0;
}

// Frees are passed straight through, because only allocations are counted.
void free (void* p)
{
    __libc_free (p);
}
}
#endif

// The start count is read before counting is switched on, so the constructor's own work is not
// included.
AllocationCounter::AllocationCounter()
    : startCount (allocationsOnThisThread())
{
    setCountingOnThisThread (true);
}

AllocationCounter::~AllocationCounter()
{
    setCountingOnThisThread (false);
}

// Includes only allocations on this thread made since construction, not those on other threads.
std::size_t AllocationCounter::count() const
{
    return allocationsOnThisThread() - startCount;
}
