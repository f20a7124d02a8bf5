#pragma once

#include <cstdint>

/** Counts heap allocations and releases made by the current thread while a scope is alive.

    The whole test binary shares one set of global operator new/delete replacements; outside a
    counting scope they only forward to malloc and free, so every other test is unaffected. Under
    address or thread sanitizers the replacements are left out (the sanitizer owns the allocator)
    and isAvailable() is false. */
namespace AllocationCounter
{
    bool isAvailable() noexcept;

    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        /** Calls of any operator new since this scope began, on this thread. */
        std::int64_t allocations() const noexcept;

        /** Calls of any operator delete (with a non-null pointer) since this scope began. */
        std::int64_t deallocations() const noexcept;

    private:
        std::int64_t allocationsAtStart, deallocationsAtStart;
    };
} // namespace AllocationCounter
