/*
 * Replaces the global operator new and delete so that every allocation, and every free of a
 * non-null pointer, made while an AllocationCounter::Scope is alive on a thread is counted in that
 * thread's own counters. The memory itself comes from malloc, aligned_alloc or _aligned_malloc. A
 * Scope raises the thread's counting depth and records the counts at its start, and its accessors
 * return the difference since then. Under address, thread or memory sanitizers the replacement is
 * compiled out, isAvailable() reports false and every Scope reads zero.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
 #include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC marks its sanitizers with these macros, Clang through __has_feature; either turns counting
 // off.
 #define BRISVANE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define BRISVANE_COUNT_ALLOCATIONS 0
 #endif
#endif

#ifndef BRISVANE_COUNT_ALLOCATIONS
 #define BRISVANE_COUNT_ALLOCATIONS 1
#endif

namespace
{
    // Plain thread-locals with constant initialisers: reading them never allocates, so they are
    // safe to touch from inside operator new itself.
    thread_local int countingDepth = 0;
    thread_local std::int64_t allocationCount = 0;
    thread_local std::int64_t deallocationCount = 0;

#if BRISVANE_COUNT_ALLOCATIONS
    void noteAllocation() noexcept
    {
        // A depth above zero means at least one Scope is alive on this thread; nested Scopes share
        // these counters, so an outer Scope also sees what happened inside an inner one.
        if (countingDepth > 0)
            ++allocationCount;
    }

    void noteDeallocation (void* pointer) noexcept
    {
        // Deleting a null pointer does nothing, so it is not counted as a free.
        if (countingDepth > 0 && pointer != nullptr)
            ++deallocationCount;
    }

    void* allocate (std::size_t size)
    {
        // Counted before the request, so a request that then fails is still counted.
        noteAllocation();

        // malloc (0) may return null, which would look like failure here; asking for one byte
        // gives a zero-size new a real pointer.
        if (auto* pointer = std::malloc (size == 0 ? 1 : size))
            return pointer;

        throw std::bad_alloc();
    }

    void* allocateNoThrow (std::size_t size) noexcept
    {
        noteAllocation();
        return std::malloc (size == 0 ? 1 : size);
    }

    // The Windows C runtime has no aligned_alloc; its aligned blocks come from _aligned_malloc
    // and must go back through _aligned_free.
    void* alignedMalloc (std::size_t align, std::size_t size) noexcept
    {
        // aligned_alloc needs a size that is a whole multiple of the alignment: size 10 with
        // alignment 16 gives (10 + 15) / 16 * 16 = 16, and size 0 also gives 16.
        const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
 #ifdef _WIN32
        return _aligned_malloc (rounded, align);
 #else
        return std::aligned_alloc (align, rounded);
 #endif
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();

        if (auto* pointer = alignedMalloc (static_cast<std::size_t> (alignment), size))
            return pointer;

        throw std::bad_alloc();
    }

    void* allocateAlignedNoThrow (std::size_t size, std::align_val_t alignment) noexcept
    {
        noteAllocation();
        return alignedMalloc (static_cast<std::size_t> (alignment), size);
    }

    void release (void* pointer) noexcept
    {
        noteDeallocation (pointer);
        std::free (pointer);
    }

    void releaseAligned (void* pointer) noexcept
    {
        noteDeallocation (pointer);
 #ifdef _WIN32
        _aligned_free (pointer);
 #else
        std::free (pointer);
 #endif
    }
#endif
} // namespace

namespace AllocationCounter
{
    bool isAvailable() noexcept { return BRISVANE_COUNT_ALLOCATIONS != 0; }

    // The start counts are taken before the depth is raised, so the deltas cover only what happens
    // during the Scope's life.
    Scope::Scope() noexcept
        : allocationsAtStart (allocationCount), deallocationsAtStart (deallocationCount)
    {
        ++countingDepth;
    }

    Scope::~Scope() { --countingDepth; }

    // For example, a count of 5 at the start and 8 now gives 3.
    std::int64_t Scope::allocations() const noexcept { return allocationCount - allocationsAtStart; }
    std::int64_t Scope::deallocations() const noexcept { return deallocationCount - deallocationsAtStart; }
} // namespace AllocationCounter

#if BRISVANE_COUNT_ALLOCATIONS
// clang-format off
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
// clang-format on
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedNoThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedNoThrow (size, alignment);
}

// The sized forms ignore the size. Every aligned form goes through releaseAligned, matching how
// its block was made.
void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { releaseAligned (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { releaseAligned (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { releaseAligned (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { releaseAligned (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (pointer); }
#endif
