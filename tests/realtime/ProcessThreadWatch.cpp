/*
 * Replaces the process's malloc family with wrappers that forward to the C library's allocator.
 * While the calling thread's countingHeapCalls flag is set, each wrapper counts the call and
 * records where it came from. The watch class adds a monitor thread that receives each seccomp
 * notification from the watched thread, counts those that arrive while inside is set, and answers
 * every one it receives so the call goes ahead. The expected order is: construct, which starts the
 * monitor; call watchThisThread on the target thread; bracket measured calls with enter and leave;
 * then read the counts. The heap counters are process globals, so all live watches share them.
 */
#include "realtime/ProcessThreadWatch.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

//==================================================================================================
// The malloc family of this program: the C library's own allocator behind it, with a count of the
// calls the watched thread makes inside a marked call. The plug-in bundle this program loads is
// linked to the same names, so its calls come here too.
extern "C"
{
    // These are glibc's internal allocator entry points; the wrappers below call them instead of
    // malloc so they never recurse into themselves.
    void* __libc_malloc (std::size_t);
    void __libc_free (void*);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
}

namespace
{
    // A thread-local of the program itself with a constant initialiser: reading it never calls
    // anything, so the allocator may look at it.
    thread_local bool countingHeapCalls = false;

    // Shared by the whole process rather than held per watch; the constructor resets them.
    std::atomic<std::int64_t> allocationCount { 0 }, freeCount { 0 };

    constexpr int recordedHeapCalls = 8;
    const char* heapCallKinds[recordedHeapCalls] {};
    std::uint64_t heapCallAddresses[recordedHeapCalls] {};
    std::atomic<int> heapCallsRecorded { 0 };

    void recordHeapCall (const char* kind, void* caller) noexcept
    {
        // fetch_add hands each racing call its own slot, and the count keeps rising past the
        // array. For example, the tenth call gets slot 9 and is counted but not stored.
        const int slot = heapCallsRecorded.fetch_add (1);

        if (slot < recordedHeapCalls)
        {
            heapCallKinds[slot] = kind;
            heapCallAddresses[slot] = (std::uint64_t) caller;
        }
    }

    inline void noteAllocation (const char* kind, void* caller) noexcept
    {
        if (countingHeapCalls)
        {
            allocationCount.fetch_add (1);
            recordHeapCall (kind, caller);
        }
    }

    inline void noteFree (void* pointer, void* caller) noexcept
    {
        // free(nullptr) does nothing, so it is not counted.
        if (countingHeapCalls && pointer != nullptr)
        {
            freeCount.fetch_add (1);
            recordHeapCall ("free", caller);
        }
    }

    std::string whereIs (std::uint64_t address)
    {
        Dl_info info {};

        // dladdr returns 0 when the address lies in no loaded module.
        if (::dladdr ((void*) address, &info) == 0 || info.dli_fname == nullptr)
            return "an unknown place";

        std::ostringstream text;
        const char* file = std::strrchr (info.dli_fname, '/');
        text << (file != nullptr ? file + 1 : info.dli_fname);

        if (info.dli_sname != nullptr)
            text << " (" << info.dli_sname << ")";
        else
            text << " +0x" << std::hex << (address - (std::uint64_t) info.dli_fbase);

        return text.str();
    }
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        // The return address points into the calling code, so whereIs names the function that
        // allocated, not this wrapper.
        noteAllocation ("malloc", __builtin_return_address (0));
        return __libc_malloc (size);
    }

    void free (void* pointer)
    {
        noteFree (pointer, __builtin_return_address (0));
        __libc_free (pointer);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation ("calloc", __builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation ("realloc", __builtin_return_address (0));
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation ("memalign", __builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation ("aligned_alloc", __builtin_return_address (0));
        // Served by the same aligned allocator as memalign.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation ("posix_memalign", __builtin_return_address (0));

        // The alignment must be at least a pointer's size and a power of two. For 24, 24 & 23 =
        // 16, which is not zero, so EINVAL is returned. The call is counted even when it is
        // rejected.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        void* pointer = __libc_memalign (alignment, size);

        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        noteAllocation ("valloc", __builtin_return_address (0));
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        noteAllocation ("pvalloc", __builtin_return_address (0));
        return __libc_pvalloc (size);
    }
}

//==================================================================================================
ProcessThreadWatch::ProcessThreadWatch()
    : monitorThread ([this] { monitor(); })
{
    // Resets the global heap counters, which would otherwise carry over from any earlier watch.
    allocationCount = 0;
    freeCount = 0;
    heapCallsRecorded = 0;
}

ProcessThreadWatch::~ProcessThreadWatch()
{
    // The monitor rechecks stopping at least every 20 ms, the poll timeout, so join returns soon
    // after.
    stopping = true;
    monitorThread.join();

    if (const int fd = listener.load(); fd >= 0)
        ::close (fd);
}

bool ProcessThreadWatch::watchThisThread (std::string& whyNot)
{
    // Every system call of this thread, and of none other, goes to the monitor.
    sock_filter everyCall[] = { BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF) };
    // A one-instruction program: every system call returns USER_NOTIF, which suspends the caller
    // until the monitor answers.
    sock_fprog program { (unsigned short) (sizeof (everyCall) / sizeof (everyCall[0])), everyCall };

    // Installing a seccomp filter without privilege requires no_new_privs to be set first.
    if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        whyNot = std::string ("no_new_privs: ") + std::strerror (errno);
        return false;
    }

    // NEW_LISTENER makes the call return a file descriptor on which the notifications arrive.
    const long fd = ::syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);

    if (fd < 0)
    {
        whyNot = std::string ("seccomp: ") + std::strerror (errno);
        return false;
    }

    // From here on this thread's system calls wait for the monitor, which is already running and
    // picks the listener up at once.
    listener = (int) fd;
    return true;
}

void ProcessThreadWatch::enter() noexcept
{
    inside = true;
    countingHeapCalls = true;
}

void ProcessThreadWatch::leave() noexcept
{
    countingHeapCalls = false;
    inside = false;
}

std::int64_t ProcessThreadWatch::allocations() const noexcept { return allocationCount.load(); }
std::int64_t ProcessThreadWatch::frees() const noexcept { return freeCount.load(); }
std::int64_t ProcessThreadWatch::systemCalls() const noexcept { return systemCallCount.load(); }

std::string ProcessThreadWatch::describeFirstCalls() const
{
    std::ostringstream text;

    // Clamped because systemCallCount keeps counting after the eight slots are full.
    const auto calls = (int) std::min<std::int64_t> (systemCallCount.load(), recorded);
    for (int i = 0; i < calls; ++i)
        text << "  system call " << recordedNumbers[i] << " from " << whereIs (recordedAddresses[i]) << "\n";

    const int heapCalls = std::min (heapCallsRecorded.load(), recordedHeapCalls);
    for (int i = 0; i < heapCalls; ++i)
        text << "  " << heapCallKinds[i] << " from " << whereIs (heapCallAddresses[i]) << "\n";

    return text.str();
}

void ProcessThreadWatch::monitor()
{
    while (! stopping)
    {
        const int fd = listener.load();

        if (fd < 0)
        {
            // Until watchThisThread publishes a listener, the loop checks for one every 200 µs.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
            continue;
        }

        pollfd wait { fd, POLLIN, 0 };

        // A timeout or error returns at most 0 and goes round again, which also lets stopping be
        // rechecked.
        if (::poll (&wait, 1, 20) <= 0)
            continue;

        if ((wait.revents & POLLIN) == 0)
        {
            // The watched thread has ended: nothing more can come.
            if ((wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            continue;
        }

        seccomp_notif call;
        // The kernel requires the notification buffer to be zeroed before a receive.
        std::memset (&call, 0, sizeof (call));

        // If a receive fails, nothing is answered and the loop polls again.
        if (::ioctl (fd, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0)
            continue;

        // The watched thread waits in this call until it is answered, so whether it is inside a
        // marked call cannot change meanwhile.
        if (inside.load())
        {
            // Uses the same claim-then-store scheme as recordHeapCall, so only the first eight
            // calls are kept.
            const auto slot = systemCallCount.fetch_add (1);

            if (slot < recorded)
            {
                recordedNumbers[slot] = call.data.nr;
                recordedAddresses[slot] = call.data.instruction_pointer;
            }
        }

        seccomp_notif_resp answer;
        std::memset (&answer, 0, sizeof (answer));
        answer.id = call.id;
        // CONTINUE lets the kernel run the system call unchanged. The id ties this answer to the
        // suspended call, and any failure to send is ignored.
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl (fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}
