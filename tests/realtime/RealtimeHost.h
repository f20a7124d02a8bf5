#pragma once

// A host's real-time side around the built bundle, for the test that counts what the audio thread
// does inside `process` and for the benchmark that times it: parameter changes in fixed storage
// (the host's queues must not allocate either while the plug-in reads them inside `process`), the
// automation a host plays back, a dedicated processing thread, and the host's UI thread with the
// editor open in an X window of its own.

#include "RawVst3TestSupport.h"

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Last: the X headers define short macro names that would clash with everything above.
#include "RawVst3EditorFrame.h"

namespace RealtimeHost
{
    using namespace Steinberg;

    /** One block's parameter changes, in storage laid out once: reading them, or adding the plug-in's
        output changes, never allocates. */
    class FixedParameterChanges final : public Vst::IParameterChanges
    {
    public:
        class Queue final : public Vst::IParamValueQueue
        {
        public:
            tresult PLUGIN_API queryInterface (const TUID, void** obj) override
            {
                *obj = nullptr;
                return kNoInterface;
            }
            uint32 PLUGIN_API addRef() override { return 1; }
            uint32 PLUGIN_API release() override { return 1; }

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return count; }

            tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
            {
                if (! juce::isPositiveAndBelow (index, count))
                    return kResultFalse;

                offset = offsets[(size_t) index];
                value = values[(size_t) index];
                return kResultTrue;
            }

            tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
            {
                if (count >= (int32) values.size())
                    return kResultFalse;

                index = count++;
                offsets[(size_t) index] = offset;
                values[(size_t) index] = value;
                return kResultTrue;
            }

            Vst::ParamID id = 0;
            int32 count = 0;

        private:
            std::array<int32, 8> offsets {};
            std::array<Vst::ParamValue, 8> values {};
        };

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        int32 PLUGIN_API getParameterCount() override { return used; }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return juce::isPositiveAndBelow (index, used) ? &queues[(size_t) index] : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            for (int32 i = 0; i < used; ++i)
            {
                if (queues[(size_t) i].id == id)
                {
                    index = i;
                    return &queues[(size_t) i];
                }
            }

            if (used >= (int32) queues.size())
                return nullptr;

            index = used++;
            queues[(size_t) index].id = id;
            queues[(size_t) index].count = 0;
            return &queues[(size_t) index];
        }

        void clear() noexcept { used = 0; }

        /** One point, at the block's start, for a parameter (its queue made when needed). */
        void add (Vst::ParamID id, double value)
        {
            int32 index = 0, point = 0;

            if (auto* queue = addParameterData (id, index))
                queue->addPoint (0, value, point);
        }

    private:
        std::array<Queue, 48> queues {};
        int32 used = 0;
    };

    /** The parameters the controller lists, by what a host does with them. */
    struct Parameters
    {
        std::vector<Vst::ParamID> continuous; // moved smoothly by automation
        std::vector<Vst::ParamID> stepped;    // mode and switches, the bypass among them
        Vst::ParamID bypass = Vst::kNoParamId, program = Vst::kNoParamId, brightness = Vst::kNoParamId,
                     ceiling = Vst::kNoParamId;
        int32 programSteps = 0;
    };

    inline Parameters parametersOf (Instance& instance)
    {
        Parameters result;

        for (const auto& info : instance.parameters())
        {
            const auto title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));

            if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                result.program = info.id;
                result.programSteps = info.stepCount;
                continue;
            }

            if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
                result.bypass = info.id;

            if (title == "Brightness")
                result.brightness = info.id;

            if (title == "Ceiling")
                result.ceiling = info.id;

            (info.stepCount == 0 ? result.continuous : result.stepped).push_back (info.id);
        }

        return result;
    }

    /** What a host plays back with each block. */
    enum class Automation
    {
        none,
        brightness,       // the one knob a mastering engineer rides
        everything,       // every parameter, every block: the knobs sweep, the switches flip
        bypassEvery100ms, // the bypass toggled, as when comparing
        programParameter  // the program parameter moved through the programs, with the block
    };

    /** Fills one block's changes. Each knob sweeps its range back and forth at its own pace
        (0.7 to 1.7 seconds a sweep); the switches flip every 4 to 11 blocks. */
    inline void fillAutomation (FixedParameterChanges& changes, const Parameters& parameters, Automation automation,
                                std::int64_t block, double blockSeconds)
    {
        const double seconds = (double) block * blockSeconds;

        const auto sweep = [seconds] (size_t index) {
            const double secondsPerSweep = 0.7 + 0.1 * (double) index;
            const double phase = std::fmod (seconds / secondsPerSweep, 2.0);
            return phase < 1.0 ? phase : 2.0 - phase;
        };

        switch (automation)
        {
            case Automation::none:
                break;

            case Automation::brightness:
                changes.add (parameters.brightness, sweep (0));
                break;

            case Automation::everything:
                for (size_t i = 0; i < parameters.continuous.size(); ++i)
                    changes.add (parameters.continuous[i], sweep (i));

                for (size_t i = 0; i < parameters.stepped.size(); ++i)
                    changes.add (parameters.stepped[i], ((block / (std::int64_t) (4 + i)) % 2) == 0 ? 0.0 : 1.0);

                break;

            case Automation::bypassEvery100ms:
                changes.add (parameters.bypass, ((std::int64_t) (seconds / 0.1) % 2) == 0 ? 0.0 : 1.0);
                break;

            case Automation::programParameter:
                if (parameters.programSteps > 0)
                    changes.add (parameters.program,
                                 (double) ((block / 8) % (parameters.programSteps + 1)) / (double) parameters.programSteps);
                break;
        }
    }

    /** Makes the instance play at another rate and largest block, as a host does: stopped,
        deactivated, set up, activated and started again. */
    inline bool reconfigure (Instance& instance, double sampleRate, int maxBlockSize)
    {
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
        const bool ok = instance.processor->setupProcessing (setup) == kResultTrue;
        instance.component->setActive (true);
        instance.processor->setProcessing (true);
        return ok;
    }

    /** One block's host buffers and process data, laid out once; the input is a tone with a little
        noise, loud enough to move the meters. */
    class HostBlock
    {
    public:
        HostBlock (double sampleRateIn, int blockSizeIn)
            : sampleRate (sampleRateIn), blockSize (blockSizeIn),
              inLeft ((size_t) blockSizeIn), inRight ((size_t) blockSizeIn),
              outLeft ((size_t) blockSizeIn), outRight ((size_t) blockSizeIn)
        {
            input.numChannels = 2;
            input.channelBuffers32 = inputs;
            output.numChannels = 2;
            output.channelBuffers32 = outputs;

            context.sampleRate = sampleRate;
            context.tempo = 120.0;
            context.timeSigNumerator = 4;
            context.timeSigDenominator = 4;
            context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                            | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid;

            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
            data.inputParameterChanges = &inputChanges;
            data.outputParameterChanges = &outputChanges;
            data.processContext = &context;
        }

        /** Fills the next block's input and moves the transport on; the changes are left empty. */
        void next()
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const auto t = (double) position / sampleRate;
                noise = noise * 1664525u + 1013904223u;
                const auto hiss = 0.05f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
                inLeft[(size_t) i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + hiss;
                inRight[(size_t) i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t) - hiss;
            }

            inputChanges.clear();
            outputChanges.clear();
            context.projectTimeSamples = position;
            context.projectTimeMusic = (double) position / sampleRate * 2.0;
        }

        double sampleRate;
        int blockSize;
        FixedParameterChanges inputChanges, outputChanges;
        Vst::ProcessData data {};

    private:
        std::vector<float> inLeft, inRight, outLeft, outRight;
        float* inputs[2] = { inLeft.data(), inRight.data() };
        float* outputs[2] = { outLeft.data(), outRight.data() };
        Vst::AudioBusBuffers input {}, output {};
        Vst::ProcessContext context {};
        std::int64_t position = 0;
        std::uint32_t noise = 1;
    };

    /** The host's UI thread: with an editor, it opens the controller's view in an X window of its
        own and runs the run loop the plug-in registers with (the plug-in's message thread is then
        this thread); between turns it runs what it is given. The editor is closed and released on
        this thread before it ends. */
    class HostUiThread
    {
    public:
        /** everyTurn: what the host does on this thread between two turns of its loop. */
        HostUiThread (Vst::IEditController& controllerIn, bool withEditorIn, std::function<void()> everyTurnIn = {})
            : everyTurn (std::move (everyTurnIn)), controller (controllerIn), withEditor (withEditorIn)
        {
            thread = std::thread ([this] { run(); });
        }

        ~HostUiThread()
        {
            stopping = true;
            thread.join();
        }

        /** Waits (with a failure bound) until the editor shows in the host's window. False, with the
            reason in problem(), when it could not be opened or never showed. */
        bool waitUntilShown (int timeoutMs)
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return shown || ! problemText.empty(); });
            return shown;
        }

        std::string problem()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return problemText;
        }

        /** Runs the function on this thread between two turns of its loop, and waits for it. */
        void call (std::function<void()> function)
        {
            std::unique_lock<std::mutex> lock (mutex);
            const auto ticket = ++called;
            queued.push_back (std::move (function));
            changed.wait (lock, [this, ticket] { return done >= ticket; });
        }

        /** What the host's window shows of an area given in the editor's design space (1040 x 440),
            row by row; empty without an editor. UI thread only (see call). */
        std::vector<unsigned long> pixelsOfDesignArea (int x, int y, int w, int h)
        {
            if (! shown)
                return {};

            const double scale = (double) size.getWidth() / 1040.0;
            return xCalls.pixels (display, window, (int) std::lround (x * scale), (int) std::lround (y * scale),
                                  juce::jmax (1, (int) std::lround (w * scale)), juce::jmax (1, (int) std::lround (h * scale)));
        }

    private:
        const std::function<void()> everyTurn;

        void run()
        {
            if (withEditor)
                open();

            while (! stopping)
            {
                if (frame != nullptr)
                    frame->runUntil ([] { return false; }, 5);
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));

                runQueued();

                if (everyTurn)
                    everyTurn();
            }

            runQueued();
            close();
        }

        void runQueued()
        {
            std::unique_lock<std::mutex> lock (mutex);

            while (! queued.empty())
            {
                auto function = std::move (queued.front());
                queued.pop_front();
                lock.unlock();
                function();
                lock.lock();
                ++done;
                changed.notify_all();
            }
        }

        void fail (const std::string& why)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            problemText = why;
            changed.notify_all();
        }

        void open()
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                return fail ("needs an X display (run under xvfb-run)");

            if (! xCalls.ready() || xCalls.getImage == nullptr)
                return fail ("libX11 or libXtst could not be loaded");

            display = xCalls.openDisplay (nullptr);

            if (display == nullptr)
                return fail ("the X display could not be opened");

            view.reset (controller.createView (Vst::ViewType::kEditor));

            if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue
                || view->getSize (&size) != kResultTrue)
                return fail ("the plug-in made no X11 editor");

            window = xCalls.createSimpleWindow (display, xCalls.defaultRootWindow (display), 0, 0, (unsigned) size.getWidth(),
                                                (unsigned) size.getHeight(), 0, 0, 0);
            xCalls.mapWindow (display, window);
            xCalls.sync (display, False);

            frame = std::make_unique<RawVst3Editor::HostFrame>();
            view->setFrame (frame.get());

            if (view->attached ((void*) (juce::pointer_sized_uint) window, kPlatformTypeX11EmbedWindowID) != kResultTrue)
                return fail ("the editor could not be attached to the host's window");

            attached = true;

            if (! frame->runUntil ([this] { return RawVst3Editor::hasViewableChild (xCalls, display, window); }, 20000))
                return fail ("the editor never showed in the host's window");

            // Its first pictures drawn, as a user would see it.
            frame->runUntil ([] { return false; }, 200);

            const std::lock_guard<std::mutex> lock (mutex);
            shown = true;
            changed.notify_all();
        }

        void close()
        {
            if (view != nullptr)
            {
                if (attached)
                    view->removed();

                view->setFrame (nullptr);
                view.reset();
            }

            frame.reset();

            if (display != nullptr)
            {
                if (window != 0)
                    xCalls.destroyWindow (display, window);

                xCalls.closeDisplay (display);
            }
        }

        Vst::IEditController& controller;
        const bool withEditor;
        std::atomic<bool> stopping { false };

        RawVst3Editor::XCalls xCalls;
        Display* display = nullptr;
        Window window = 0;
        ViewRect size;
        Owned<IPlugView> view;
        std::unique_ptr<RawVst3Editor::HostFrame> frame;
        bool attached = false;

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> queued;
        std::uint64_t called = 0, done = 0;
        bool shown = false;
        std::string problemText;

        std::thread thread;
    };
} // namespace RealtimeHost
