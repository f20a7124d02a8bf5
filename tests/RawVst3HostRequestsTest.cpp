#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"
#include "support/ChildModes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The plug-in's requests to the host (re-read the values, the latency, the dirty state) as hosts
// meet them: while the host tears an instance down without disconnecting it first, while it swaps
// its handler on one thread and restores states on another. The plug-in's message thread is its
// own on Linux; on Windows it is the host's, and these overlaps cannot happen.
namespace
{
    /** Holds the plug-in's thread that sends its requests inside one request (the first with any of
        the given flags) until released. */
    class BlockingHandler final : public TestComponentHandler
    {
    public:
        explicit BlockingHandler (int32 flagsToHold) : held (flagsToHold) {}

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if ((flags & held) == 0)
                return kResultOk;

            std::unique_lock<std::mutex> lock (mutex);

            if (std::exchange (blockedOnce, true))
                return kResultOk;

            blocked = true;
            signal.notify_all();
            signal.wait_for (lock, std::chrono::seconds (60), [this] { return released; });
            return kResultOk;
        }

        /** Waits (bounded, a failure bound only) until the message thread is held. */
        bool waitUntilBlocked()
        {
            std::unique_lock<std::mutex> lock (mutex);
            return signal.wait_for (lock, std::chrono::seconds (20), [this] { return blocked; });
        }

        void letGo()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
            signal.notify_all();
        }

    private:
        const int32 held;
        std::mutex mutex;
        std::condition_variable signal;
        bool blockedOnce = false, blocked = false, released = false;
    };

    enum class TerminatedFirst
    {
        component,
        controller
    };

    constexpr const char* teardownChild = "raw-vst3-teardown-without-disconnecting";
    constexpr int teardownRounds = 4;

    /** A host's teardown that never disconnects the two halves, with a request of the instance
        queued behind another instance's request that holds the plug-in's thread for requests: the
        activation's latency announcement, both times. The held request is let go of while the
        teardown runs.
        Returns 0 once every round is done; a teardown that never returns never ends the child. */
    int tearDownWithoutDisconnecting (TerminatedFirst first)
    {
        Module module;

        if (module.getFactory() == nullptr)
            return 3;

        for (int round = 0; round < teardownRounds; ++round)
        {
            Instance blocker (*module.getFactory(), 512, false);
            Instance instance (*module.getFactory(), 512, false);

            if (! blocker.ready || ! instance.ready)
                return 4;

            BlockingHandler holder (Vst::kLatencyChanged);
            blocker.controller->setComponentHandler (&holder);
            blocker.component->setActive (true);

            if (! holder.waitUntilBlocked())
                return 5;

            // Queued behind the held request: the latency the activation announces.
            instance.component->setActive (true);
            instance.processor->setProcessing (true);

            // The held request goes on a moment into the teardown (or after it, as it happens).
            std::thread releaser ([&holder] {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                holder.letGo();
            });

            instance.controller->setComponentHandler (nullptr);
            instance.processor->setProcessing (false);
            instance.component->setActive (false);

            if (first == TerminatedFirst::component)
            {
                instance.component->terminate();
                instance.controller->terminate();
            }
            else
            {
                instance.controller->terminate();
                instance.component->terminate();
            }

            // Released as the host lets go of them, still connected.
            instance.processor.reset();
            instance.componentPoint.reset();
            instance.controllerPoint.reset();
            instance.controller.reset();
            instance.component.reset();

            releaser.join();
            blocker.controller->setComponentHandler (&blocker.handler);
        }

        return 0;
    }

    const ChildModes::Registration teardownRegistration (teardownChild, [] (const juce::StringArray& args) {
        return tearDownWithoutDisconnecting (args[0] == "component" ? TerminatedFirst::component : TerminatedFirst::controller);
    });
} // namespace

using RawVst3HostRequests = RawVst3;

// A host that terminates both halves without disconnecting them, component first or controller
// first: the SDK's base disconnects the peer, which waits for the plug-in's message thread, while
// that thread delivers a request queued before. Each teardown runs in a child process, which must
// end (a teardown that hangs is found by the bound, and the child is ended).
TEST_F (RawVst3HostRequests, ATeardownWithoutDisconnectingReturnsWithARequestQueued)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there: no request is delivered during the host's own calls";
#endif

    const std::pair<const char*, const char*> orders[] = {
        { "component", "component terminated first" },
        { "controller", "controller terminated first" },
    };

    for (const auto& [argument, what] : orders)
    {
        SCOPED_TRACE (what);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { ChildModes::executablePath(), "--child", teardownChild, argument }));

        // A failure bound only: every round takes a fraction of a second.
        const auto finished = child.waitForProcessToFinish (120000);

        if (! finished)
            child.kill();

        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (finished) << "the host's thread never returned from the teardown\n"
                               << output;
        EXPECT_EQ (ChildModes::exitCode (child), 0u) << output;
    }
}

//==================================================================================================
namespace
{
    // Set on the host's thread while it is inside a call into the plug-in that a host may make
    // holding its own locks.
    thread_local bool insideHostCall = false;

    /** What the handlers of one test share; outlives them. */
    struct HandlerCounts
    {
        std::atomic<int> alive { 0 }, requests { 0 }, requestsInsideHostCalls { 0 };
    };

    /** A host's handler counted as a host's objects are: it goes with its last reference. */
    class SwappedHandler final : public CountedComponentHandler
    {
    public:
        explicit SwappedHandler (HandlerCounts& c) : counts (c) { ++counts.alive; }
        ~SwappedHandler() override { --counts.alive; }

        tresult PLUGIN_API restartComponent (int32) override
        {
            ++counts.requests;

            if (insideHostCall)
                ++counts.requestsInsideHostCalls;

            return kResultOk;
        }

    private:
        HandlerCounts& counts;
    };

    template <typename Call>
    auto asHostCall (Call&& call)
    {
        const juce::ScopedValueSetter<bool> inside (insideHostCall, true);
        return call();
    }
} // namespace

// Two threads of the host swap its handler (two handlers of their own and none) while a third
// selects programs and restores states, and is told of them inside those calls. The plug-in calls
// a handler only while it holds it (a handler the host let go of is gone at once).
TEST_F (RawVst3HostRequests, AHandlerSwappedOnAnotherThreadDuringRestoresIsNeverUsedAfterItGoes)
{
    auto source = makeInstance();
    auto instance = makeInstance();
    ASSERT_TRUE (source != nullptr && instance != nullptr);
    const auto program = instance->programParameter();
    ASSERT_GT (program.stepCount, 0);

    // Saved states of three programs.
    std::vector<juce::MemoryBlock> states;

    for (const int index : { 1, 4, 9 })
    {
        source->controller->setParamNormalized (program.id, (double) index / program.stepCount);
        states.push_back (source->state());
    }

    HandlerCounts counts;
    std::atomic<bool> stop { false };

    auto swapper = [&] {
        while (! stop)
        {
            for (int i = 0; i < 2; ++i)
            {
                auto* handler = new SwappedHandler (counts);
                instance->controller->setComponentHandler (handler);
                handler->release();
                std::this_thread::yield();
            }

            instance->controller->setComponentHandler (nullptr);
        }
    };

    std::thread first (swapper), second (swapper);

    // A second or so of restores and program changes (a fixed number of rounds, not a time).
    int selected = 0;

    for (int round = 0; round < 60; ++round)
    {
        const auto& state = states[(size_t) round % states.size()];
        ByteStream componentStream (state), controllerStream (state);

        EXPECT_EQ (asHostCall ([&] { return instance->component->setState (&componentStream); }), kResultOk);
        asHostCall ([&] { return instance->controller->setComponentState (&controllerStream); });
        selected = round % (program.stepCount + 1);
        asHostCall ([&] { return instance->controller->setParamNormalized (program.id, (double) selected / program.stepCount); });

        // Now and then the plug-in's requests are let through to whichever handler is set.
        if (round % 10 == 9)
            MessageLoop::pumpFor (80);
    }

    stop = true;
    first.join();
    second.join();

    // The requests still waiting reach the host's own handler, not the ones it let go of.
    instance->handler.clear();
    instance->controller->setComponentHandler (&instance->handler);
    asHostCall ([&] { return instance->controller->setParamNormalized (program.id, (double) ((selected + 1) % (program.stepCount + 1)) / program.stepCount); });
    EXPECT_TRUE (instance->handler.waitForValuesRestart());

    EXPECT_EQ (counts.alive.load(), 0) << "the plug-in kept handlers the host let go of";
    std::cout << "[ FIGURE   ] " << counts.requests.load() << " requests reached the swapped handlers, "
              << counts.requestsInsideHostCalls.load() << " of them inside the host's calls" << std::endl;
}
