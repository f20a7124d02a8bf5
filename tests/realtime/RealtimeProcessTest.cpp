#include <gtest/gtest.h>

#include "realtime/ProcessThreadWatch.h"
#include "ui/DesignLayout.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Last: it brings the X headers.
#include "realtime/RealtimeHost.h"

// What the host's audio thread does inside the plug-in's `process`, counted from outside as a host
// sees it: the built bundle loaded through the raw VST3 interfaces, `process` called on a processing
// thread of its own, in real time, with the host's parameter changes in every block, while the host's
// UI thread changes programs, restores states, restarts processing or shows the editor. Inside
// `process` that thread must allocate nothing, free nothing and make no system call.

using namespace RealtimeHost;

namespace
{
    /** What the host does on its UI thread meanwhile. */
    enum class HostWork
    {
        none,
        programsAndStates, // a program chosen through the program parameter every turn, a state restored every 50 ms
        restarts           // processing stopped, set up again and started every 100 ms (between blocks)
    };

    struct ProcessCase
    {
        const char* name;
        double sampleRate;
        int blockSize;
        bool editorOpen;
        Automation automation;
        HostWork work;
    };

    void PrintTo (const ProcessCase& c, std::ostream* os) { *os << c.name; }

    /** The processing thread: blocks through `process`, one block's worth of time apart, each counted
        by the watch; it can be held between blocks while the host restarts processing. */
    class ProcessingThread
    {
    public:
        ProcessingThread (Instance& instanceIn, const Parameters& parametersIn, const ProcessCase& c, ProcessThreadWatch& watchIn)
            : instance (instanceIn), parameters (parametersIn), automation (c.automation), watch (watchIn), block (c.sampleRate, c.blockSize)
        {
            thread = std::thread ([this] { run(); });
        }

        ~ProcessingThread()
        {
            stopping = true;
            thread.join();
        }

        /** False, with the reason, when the watch could not be put on the thread. */
        bool waitUntilWatched (std::string& whyNot)
        {
            while (! watched && ! failed)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            whyNot = whyNotWatched;
            return watched;
        }

        /** Holds the thread between two blocks, and returns once it holds. */
        void hold()
        {
            holding = true;

            while (! held)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        void release() { holding = false; }

        /** From now on the host sends only this parameter, at this normalised value; the others
            stay where its automation left them. */
        void sendOnly (Vst::ParamID id, double value)
        {
            onlyValue = value;
            onlyId = id;
        }

        std::int64_t blocks() const { return blockCount.load(); }
        std::int64_t refusedBlocks() const { return refusedCount.load(); }

    private:
        void run()
        {
            if (! watch.watchThisThread (whyNotWatched))
            {
                failed = true;
                return;
            }

            watched = true;
            const auto blockDuration = std::chrono::duration<double> ((double) block.blockSize / block.sampleRate);
            auto due = std::chrono::steady_clock::now();

            while (! stopping)
            {
                if (holding)
                {
                    held = true;

                    while (holding && ! stopping)
                        std::this_thread::sleep_for (std::chrono::microseconds (200));

                    held = false;
                    due = std::chrono::steady_clock::now();
                    continue;
                }

                block.next();
                const auto count = blockCount.load();
                if (const auto id = onlyId.load(); id != Vst::kNoParamId)
                    block.inputChanges.add (id, onlyValue.load());
                else
                    fillAutomation (block.inputChanges, parameters, automation, count, (double) block.blockSize / block.sampleRate);

                watch.enter();
                const auto result = instance.processor->process (block.data);
                watch.leave();

                if (result != kResultTrue)
                    ++refusedCount;

                blockCount = count + 1;
                due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
                std::this_thread::sleep_until (due);
            }
        }

        Instance& instance;
        const Parameters& parameters;
        const Automation automation;
        ProcessThreadWatch& watch;
        HostBlock block;

        std::atomic<bool> stopping { false }, watched { false }, failed { false }, holding { false }, held { false };
        std::atomic<Vst::ParamID> onlyId { Vst::kNoParamId };
        std::atomic<double> onlyValue { 0.0 };
        std::atomic<std::int64_t> blockCount { 0 }, refusedCount { 0 };
        std::string whyNotWatched;
        std::thread thread;
    };

    /** The component's state with each of a few programs chosen, for the host to restore. */
    std::vector<juce::MemoryBlock> statesOfSomePrograms (Instance& instance, const Parameters& parameters)
    {
        std::vector<juce::MemoryBlock> states;

        for (const int program : { 3, 9, 14 })
        {
            instance.controller->setParamNormalized (parameters.program, (double) program / (double) parameters.programSteps);
            states.push_back (instance.state());
        }

        instance.controller->setParamNormalized (parameters.program, 0.0);
        return states;
    }

    class RealtimeProcess : public RawVst3, public testing::WithParamInterface<ProcessCase>
    {
    };
} // namespace

TEST_P (RealtimeProcess, AllocatesNothingAndCallsTheSystemNeverInsideProcess)
{
    const auto& c = GetParam();

    auto instance = makeInstance (c.blockSize);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (reconfigure (*instance, c.sampleRate, c.blockSize));

    const auto parameters = parametersOf (*instance);
    ASSERT_NE (parameters.bypass, Vst::kNoParamId);
    ASSERT_NE (parameters.brightness, Vst::kNoParamId);
    ASSERT_NE (parameters.ceiling, Vst::kNoParamId);
    ASSERT_NE (parameters.program, Vst::kNoParamId);
    ASSERT_GT (parameters.programSteps, 14);

    const auto states = statesOfSomePrograms (*instance, parameters);

    ProcessThreadWatch watch;
    ProcessingThread processing (*instance, parameters, c, watch);

    std::string whyNot;
    ASSERT_TRUE (processing.waitUntilWatched (whyNot)) << "the processing thread's system calls cannot be watched: " << whyNot;

    std::atomic<bool> hostWorking { true };
    int turn = 0;
    auto lastRestore = std::chrono::steady_clock::now(), lastRestart = lastRestore;

    const auto hostTurn = [&] {
        if (! hostWorking)
            return;

        const auto now = std::chrono::steady_clock::now();

        if (c.work == HostWork::programsAndStates)
        {
            ++turn;
            instance->controller->setParamNormalized (parameters.program, (double) (turn % (parameters.programSteps + 1)) / (double) parameters.programSteps);

            if (now - lastRestore >= std::chrono::milliseconds (50))
            {
                lastRestore = now;
                ByteStream forComponent (states[(size_t) turn % states.size()]), forController (states[(size_t) turn % states.size()]);
                instance->component->setState (&forComponent);
                instance->controller->setComponentState (&forController);
            }
        }
        else if (c.work == HostWork::restarts && now - lastRestart >= std::chrono::milliseconds (100))
        {
            lastRestart = now;
            processing.hold();
            reconfigure (*instance, c.sampleRate, c.blockSize);
            processing.release();
        }
    };

    {
        HostUiThread ui (*instance->controller, c.editorOpen, hostTurn);

        if (c.editorOpen)
            ASSERT_TRUE (ui.waitUntilShown (30000)) << ui.problem();

        // About two seconds of audio, with the host busy on its UI thread throughout.
        const auto blocksWanted = (std::int64_t) (2.0 * c.sampleRate / c.blockSize);

        while (processing.blocks() < blocksWanted)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        hostWorking = false;

        // The editor's controls still follow automation: the CEILING switch, whose look its
        // parameter's listener sets, shows what the host's blocks bring, once they bring another
        // value and again when they bring the first back.
        if (c.editorOpen)
        {
            const auto area = DesignLayout::ceilingToggle;

            const auto picture = [&] {
                std::vector<unsigned long> pixels;
                ui.call ([&] { pixels = ui.pixelsOfDesignArea (area.x, area.y, area.w, area.h); });
                return pixels;
            };

            // The host sends the value from now on; the picture is taken once it satisfies the
            // condition (the message thread has heard of the value and the switch is drawn again),
            // or once the wait's bound runs out.
            const auto switchAt = [&] (double value, const std::function<bool (const std::vector<unsigned long>&)>& shown) {
                processing.sendOnly (parameters.ceiling, value);
                auto pixels = picture();

                for (int look = 0; look < 200 && ! shown (pixels); ++look)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    pixels = picture();
                }

                return pixels;
            };

            // At rest: the same picture for 300 ms, which the message thread's 20 ms look at the
            // host's values is well inside.
            std::vector<unsigned long> previous;
            int sameLooks = 0;
            const auto off = switchAt (0.0, [&] (const auto& pixels) {
                sameLooks = ! pixels.empty() && pixels == previous ? sameLooks + 1 : 0;
                previous = pixels;
                return sameLooks >= 6;
            });
            const auto on = switchAt (1.0, [&] (const auto& pixels) { return pixels != off; });
            const auto offAgain = switchAt (0.0, [&] (const auto& pixels) { return pixels == off; });

            ASSERT_FALSE (off.empty()) << "the host's window could not be read";
            EXPECT_NE (off, on) << "the CEILING switch did not follow the host's automation";
            EXPECT_EQ (off, offAgain) << "the CEILING switch did not come back with the host's automation";
        }
    }

    EXPECT_EQ (processing.refusedBlocks(), 0);
    EXPECT_EQ (watch.allocations(), 0) << watch.describeFirstCalls();
    EXPECT_EQ (watch.frees(), 0) << watch.describeFirstCalls();
    EXPECT_EQ (watch.systemCalls(), 0) << watch.describeFirstCalls();
}

INSTANTIATE_TEST_SUITE_P (
    HostScenarios, RealtimeProcess,
    testing::Values (
        ProcessCase { "EditorOpenEverythingAutomatedWhileTheHostChangesProgramsAndRestoresStates", 48000.0, 64, true,
                      Automation::everything, HostWork::programsAndStates },
        ProcessCase { "EditorOpenBrightnessAutomatedWhileTheHostChangesProgramsAndRestoresStates", 48000.0, 512, true,
                      Automation::brightness, HostWork::programsAndStates },
        ProcessCase { "EditorOpenBypassToggledEvery100ms", 48000.0, 64, true, Automation::bypassEvery100ms, HostWork::none },
        ProcessCase { "EditorOpenProgramParameterWithTheBlocksWhileTheHostRestartsProcessing", 96000.0, 128, true,
                      Automation::programParameter, HostWork::restarts },
        ProcessCase { "EditorClosedEverythingAutomatedWhileTheHostChangesProgramsAndRestoresStates", 44100.0, 64, false,
                      Automation::everything, HostWork::programsAndStates },
        ProcessCase { "EditorClosedDefaultsWhileTheHostRestartsProcessing", 88200.0, 256, false, Automation::none,
                      HostWork::restarts }),
    [] (const testing::TestParamInfo<ProcessCase>& info) { return std::string (info.param.name); });
