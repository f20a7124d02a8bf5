#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

/** Counts what one thread does inside the calls it marks: heap calls (malloc, calloc, realloc,
    free and the aligned forms, which operator new and delete go through) and system calls.

    Heap calls are counted by this program's own malloc family, which forwards to the C library's
    allocator; the plug-in bundle it loads calls them too. System calls are counted by a seccomp
    filter on the watched thread alone that hands each of that thread's system calls to a monitor
    thread of this object: the monitor counts those made inside a marked call and lets every one go
    on as if nothing had looked. Calls that the C library answers without entering the kernel (the
    clock through the vDSO) are no system calls and are not seen.

    Linux only, and only in builds without a sanitizer: a sanitizer owns the allocator, and its run
    time makes system calls of its own on the thread. */
class ProcessThreadWatch
{
public:
    ProcessThreadWatch();
    ~ProcessThreadWatch();

    ProcessThreadWatch (const ProcessThreadWatch&) = delete;
    ProcessThreadWatch& operator= (const ProcessThreadWatch&) = delete;

    /** On the thread to watch, once: installs the filter. False, with the reason, when the system
        refuses it. */
    bool watchThisThread (std::string& whyNot);

    /** On the watched thread, around each call to count. Neither allocates nor calls the system. */
    void enter() noexcept;
    void leave() noexcept;

    std::int64_t allocations() const noexcept;
    std::int64_t frees() const noexcept;
    std::int64_t systemCalls() const noexcept;

    /** The first system calls and heap calls counted: their numbers or kinds, and where in which
        module they were made. */
    std::string describeFirstCalls() const;

private:
    void monitor();

    std::atomic<int> listener { -1 };
    std::atomic<bool> inside { false }, stopping { false };
    std::atomic<std::int64_t> systemCallCount { 0 };

    static constexpr int recorded = 8;
    long recordedNumbers[recorded] {};
    std::uint64_t recordedAddresses[recorded] {};

    std::thread monitorThread;
};
