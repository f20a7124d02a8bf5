#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"
#include "support/ChildModes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The plug-in's requests to the host (re-read the values, the latency) as hosts of different
// designs meet them, each within the VST3 rules: a handler that owns its instance, a host that
// answers on the calling thread while its UI thread ends the instance, a host that keeps its own
// copy of the values while the transport plays, a host whose answer waits for its UI thread while
// that thread creates, releases and queries. On Windows the plug-in's message thread is the host's,
// and requests never overlap the host's own calls.
namespace
{
    using namespace std::chrono_literals;

    /** A host's application object that names the host. */
    class NamedHost final : public Vst::IHostApplication
    {
    public:
        explicit NamedHost (const char* n) : name (n) {}

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queried, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            {
                *obj = static_cast<Vst::IHostApplication*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API getName (Vst::String128 result) override
        {
            const juce::String text (name);
            const auto utf16 = text.toUTF16();
            std::memset (result, 0, sizeof (Vst::String128));
            std::memcpy (result, utf16.getAddress(), sizeof (char16) * (size_t) juce::jmin (127, text.length()));
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kResultFalse;
        }

    private:
        const char* name;
    };

    /** A signal one thread waits for (bounded, a failure bound only) and another gives. */
    class Signal
    {
    public:
        void give()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            given = true;
            condition.notify_all();
        }

        bool waitFor (std::chrono::milliseconds bound = 20s)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return condition.wait_for (lock, bound, [this] { return given; });
        }

        bool isGiven()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return given;
        }

    private:
        std::mutex mutex;
        std::condition_variable condition;
        bool given = false;
    };

    /** Runs a registered child routine, which must end within a failure bound (a hang is ended). */
    void expectChildEnds (const char* mode, const juce::String& argument)
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { ChildModes::executablePath(), "--child", mode, argument }));

        // A failure bound only: the routines take a second or two.
        const auto finished = child.waitForProcessToFinish (120000);

        if (! finished)
            child.kill();

        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (finished) << "the host never got its thread back\n"
                               << output;
        EXPECT_EQ (ChildModes::exitCode (child), 0u) << output;
    }
} // namespace

using RawVst3HostDesigns = RawVst3;

//==================================================================================================
namespace
{
    /** The host's handler owns its plug-in instance (it holds the component and the controller)
        and goes with its last reference, taking the instance with it. */
    class OwningHandler final : public CountedComponentHandler
    {
    public:
        enum class Release
        {
            afterTheAnswer, // the host lets go of the handler while the plug-in's request is under way
            insideTheAnswer // the host releases the instance from inside restartComponent (against the rules)
        };

        OwningHandler (IPluginFactory& factory, Release r, Signal& g) : releaseWhen (r), gone (g)
        {
            instance = std::make_unique<Instance> (factory, 512, false);
            instance->controller->setComponentHandler (this);
        }

        ~OwningHandler() override
        {
            instance.reset();
            gone.give();
        }

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if ((flags & Vst::kLatencyChanged) == 0 || entered.isGiven())
                return kResultOk;

            entered.give();

            // The host answers once its own call into the instance (the activation that raised the
            // request) has returned: no host may free an instance that another of its threads is
            // still calling.
            answer.waitFor();

            if (releaseWhen == Release::insideTheAnswer)
                instance.reset();

            return kResultOk;
        }

        Release releaseWhen;
        Signal& gone;
        Signal entered, answer;
        std::unique_ptr<Instance> instance;
    };

    constexpr const char* owningHandlerChild = "raw-vst3-handler-owning-its-instance";

    int releaseThroughAHandlerThatOwnsTheInstance (OwningHandler::Release release)
    {
        Module module;

        if (module.getFactory() == nullptr)
            return 3;

        for (int round = 0; round < 4; ++round)
        {
            Signal gone;
            auto* handler = new OwningHandler (*module.getFactory(), release, gone);

            if (! handler->instance->ready)
                return 4;

            // The activation announces the latency, from the plug-in's own thread.
            handler->instance->component->setActive (true);

            if (! handler->entered.waitFor())
                return 5;

            // The host withdraws its handler and lets go of it, while the request is under way:
            // the plug-in's reference is the last, and the instance goes with it.
            if (release == OwningHandler::Release::afterTheAnswer)
                handler->instance->controller->setComponentHandler (nullptr);

            handler->answer.give();
            handler->release();

            if (! gone.waitFor())
                return 6;

            // The module goes on: another instance is made, used and released.
            Instance next (*module.getFactory(), 512);

            if (! next.ready || next.outputChangesOfNextBlock().size() > 100)
                return 7;
        }

        return 0;
    }

    const ChildModes::Registration owningHandlerRegistration (owningHandlerChild, [] (const juce::StringArray& args) {
        return releaseThroughAHandlerThatOwnsTheInstance (args[0] == "inside" ? OwningHandler::Release::insideTheAnswer
                                                                              : OwningHandler::Release::afterTheAnswer);
    });
} // namespace

// A host whose handler owns its instance lets go of it while a request of the plug-in is under
// way: the plug-in's reference to the handler is the last, and the instance ends on the plug-in's
// thread. Also a host that releases the instance from inside its answer. Neither hangs, and the
// module makes instances afterwards. Each runs in a child process, ended should it hang.
TEST_F (RawVst3HostDesigns, AHandlerThatOwnsItsInstanceAndGoesDuringARequestTakesTheInstanceWithoutHanging)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there";
#endif

    for (const char* when : { "after", "inside" })
    {
        SCOPED_TRACE (when);
        expectChildEnds (owningHandlerChild, when);
    }
}

//==================================================================================================
namespace
{
    /** A host that answers every request on the calling thread by reading every value, and the
        names, ranges and texts of the parameters, several times over. Counted as a host's objects
        are: the plug-in's reference to it may be the last. */
    class ReadingHandler final : public CountedComponentHandler
    {
    public:
        explicit ReadingHandler (Vst::IEditController& c) : controller (c) {}

        tresult PLUGIN_API restartComponent (int32) override
        {
            entered.give();

            for (int pass = 0; pass < 50; ++pass)
            {
                const auto count = controller.getParameterCount();

                for (int32 i = 0; i < count; ++i)
                {
                    Vst::ParameterInfo info {};

                    if (controller.getParameterInfo (i, info) != kResultOk)
                        continue;

                    const auto value = controller.getParamNormalized (info.id);
                    const auto plain = controller.normalizedParamToPlain (info.id, value);
                    controller.plainParamToNormalized (info.id, plain);
                    Vst::String128 text {};
                    controller.getParamStringByValue (info.id, value, text);
                }
            }

            answered.give();
            return kResultOk;
        }

        Vst::IEditController& controller;
        Signal entered, answered;
    };

    enum class Ending
    {
        componentThenController,
        controllerThenComponent,
        disconnectedFirst
    };
} // namespace

// The host answers a request on the plug-in's thread by reading every value and parameter, while
// its UI thread ends the instance: terminate without disconnecting (either half first, the
// controller a few milliseconds after the component), or disconnected first. Nothing the answer
// reads is freed under it (AddressSanitizer in CI); reads after terminate find no parameters.
TEST_F (RawVst3HostDesigns, AnAnswerReadingEveryValueWhileTheUIThreadEndsTheInstanceReadsNothingFreed)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there";
#endif

    const std::pair<Ending, const char*> endings[] = {
        { Ending::componentThenController, "component, then the controller 5 ms later" },
        { Ending::controllerThenComponent, "controller, then the component" },
        { Ending::disconnectedFirst, "disconnected first" },
    };

    for (const auto& [ending, what] : endings)
    {
        SCOPED_TRACE (what);

        for (int round = 0; round < 5; ++round)
        {
            Instance instance (*module.getFactory(), 512, false);
            ASSERT_TRUE (instance.ready);
            auto* readerObject = new ReadingHandler (*instance.controller);
            auto& reader = *readerObject;
            instance.controller->setComponentHandler (readerObject);

            // The activation's latency request comes from the plug-in's thread.
            instance.component->setActive (true);
            ASSERT_TRUE (reader.entered.waitFor());

            instance.component->setActive (false);

            if (ending == Ending::disconnectedFirst)
            {
                instance.componentPoint->disconnect (instance.controllerPoint.get());
                instance.controllerPoint->disconnect (instance.componentPoint.get());
            }

            if (ending == Ending::controllerThenComponent)
            {
                instance.controller->terminate();
                instance.component->terminate();
            }
            else
            {
                instance.component->terminate();
                std::this_thread::sleep_for (5ms);
                instance.controller->terminate();
            }

            // The host keeps its objects until its own answer is over, then lets go of them.
            ASSERT_TRUE (reader.answered.waitFor());
            readerObject->release();
            instance.processor.reset();
            instance.componentPoint.reset();
            instance.controllerPoint.reset();
            instance.controller.reset();
            instance.component.reset();
        }
    }
}

//==================================================================================================
namespace
{
    /** A host whose answer to a request that comes on another thread than its UI thread waits for
        its UI thread (the VST3 contract puts restartComponent there), while that thread makes the
        call under test. The answer is let go of once that call has returned. Counted as a host's
        objects are. */
    class CarefulHandler final : public CountedComponentHandler
    {
    public:
        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if ((flags & Vst::kLatencyChanged) == 0 || waiting.isGiven())
                return kResultOk;

            waiting.give();
            uiThreadFree.waitFor (60s);
            return kResultOk;
        }

        Signal waiting, uiThreadFree;
    };

    constexpr const char* carefulHostChild = "raw-vst3-host-waiting-for-its-ui-thread";

    /** The UI thread's calls while the host's answer waits for it. */
    const std::map<juce::String, std::function<bool (IPluginFactory&, std::unique_ptr<Instance>&)>> uiThreadCalls {
        { "create", [] (IPluginFactory& factory, std::unique_ptr<Instance>&) {
             Instance created (factory, 512);
             return created.ready;
         } },
        { "query", [] (IPluginFactory& factory, std::unique_ptr<Instance>&) {
             TUID compatibilityId {};
             IPluginCompatibility* query = nullptr;

             if (! findClass (factory, compatibilityCategory, compatibilityId)
                 || factory.createInstance (compatibilityId, IPluginCompatibility::iid, (void**) &query) != kResultOk
                 || query == nullptr)
                 return false;

             ByteStream answer;
             const auto result = query->getCompatibilityJSON (&answer);
             query->release();
             return result == kResultTrue;
         } },
        { "disconnect", [] (IPluginFactory&, std::unique_ptr<Instance>& other) {
             other->componentPoint->disconnect (other->controllerPoint.get());
             other->controllerPoint->disconnect (other->componentPoint.get());
             return true;
         } },
        { "release", [] (IPluginFactory&, std::unique_ptr<Instance>& other) {
             other.reset();
             return true;
         } },
        { "terminate", [] (IPluginFactory&, std::unique_ptr<Instance>& other) {
             // Without disconnecting: the SDK's base lets go of the peer.
             other->processor->setProcessing (false);
             other->component->setActive (false);
             other->controller->setComponentHandler (nullptr);
             other->controller->terminate();
             other->component->terminate();
             other->processor.reset();
             other->componentPoint.reset();
             other->controllerPoint.reset();
             other->controller.reset();
             other->component.reset();
             return true;
         } },
    };

    int callWhileTheAnswerWaits (const juce::String& call)
    {
        Module module;

        if (module.getFactory() == nullptr || uiThreadCalls.count (call) == 0)
            return 3;

        for (int round = 0; round < 3; ++round)
        {
            auto other = std::make_unique<Instance> (*module.getFactory(), 512);
            Instance asking (*module.getFactory(), 512, false);

            if (! other->ready || ! asking.ready)
                return 4;

            auto* careful = new CarefulHandler();
            asking.controller->setComponentHandler (careful);
            asking.component->setActive (true);

            if (! careful->waiting.waitFor())
                return 5;

            // The UI thread's call returns although the host's answer is still waiting.
            const auto done = uiThreadCalls.at (call) (*module.getFactory(), other);
            careful->uiThreadFree.give();
            asking.controller->setComponentHandler (&asking.handler);
            careful->release();

            if (! done)
                return 6;
        }

        return 0;
    }

    const ChildModes::Registration carefulHostRegistration (carefulHostChild, [] (const juce::StringArray& args) {
        return callWhileTheAnswerWaits (args[0]);
    });
} // namespace

// A host passes a request that arrives off its UI thread to that thread and waits for it (or
// simply takes long to answer). Meanwhile its UI thread creates an instance, queries the
// compatibility class, disconnects, releases or terminates another instance: each returns while
// the answer still waits. Each runs in a child process, ended should it hang.
TEST_F (RawVst3HostDesigns, TheHostsCallsReturnWhileItsAnswerToARequestWaitsForItsUIThread)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there";
#endif

    for (const auto& [call, routine] : uiThreadCalls)
    {
        SCOPED_TRACE (call);
        expectChildEnds (carefulHostChild, call);
    }
}

//==================================================================================================
namespace
{
    /** A host that keeps its own copy of every value, as Ardour does: asked to re-read, it reads
        each value from the controller on the calling thread and sends what differs from its copy
        to the processor with the next block. Its audio thread plays blocks all the while, the
        transport rolling; the values the host sets go into its copy, the controller and the next
        block. */
    class PlayingShadowHost final : public TestComponentHandler
    {
    public:
        explicit PlayingShadowHost (Instance& i) : instance (i)
        {
            for (const auto& info : instance.parameters())
                copy[info.id] = instance.controller->getParamNormalized (info.id);

            instance.controller->setComponentHandler (this);
            audio = std::thread ([this] { play(); });
        }

        ~PlayingShadowHost()
        {
            stop = true;
            audio.join();
            instance.controller->setComponentHandler (&instance.handler);
        }

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if ((flags & Vst::kParamValuesChanged) == 0)
                return kResultOk;

            const std::lock_guard<std::mutex> lock (mutex);

            for (auto& [id, value] : copy)
            {
                const auto read = instance.controller->getParamNormalized (id);

                if (read != value)
                {
                    value = read;
                    pending.emplace_back (id, read);
                }
            }

            return kResultOk;
        }

        /** What the host does when it sets a value (the user's edit, a program it selects). */
        void set (Vst::ParamID id, double value)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                copy[id] = value;
                pending.emplace_back (id, value);
            }

            instance.controller->setParamNormalized (id, value);
        }

        double shown (Vst::ParamID id)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return copy[id];
        }

    private:
        void play()
        {
            constexpr int blockSize = 256;
            std::vector<float> left (blockSize, 0.0f), right (blockSize, 0.0f), outLeft (blockSize), outRight (blockSize);
            float* in[] = { left.data(), right.data() };
            float* out[] = { outLeft.data(), outRight.data() };
            Vst::ProcessContext context {};
            context.state = Vst::ProcessContext::kPlaying;
            context.sampleRate = Instance::sampleRate;

            while (! stop)
            {
                OutputParameterChanges inputs;

                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    for (const auto& [id, value] : std::exchange (pending, {}))
                    {
                        int32 index = 0;
                        inputs.addParameterData (id, index)->addPoint (0, value, index);
                    }
                }

                Vst::AudioBusBuffers input {}, output {};
                input.numChannels = output.numChannels = 2;
                input.channelBuffers32 = in;
                output.channelBuffers32 = out;
                Vst::ProcessData data {};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = blockSize;
                data.numInputs = data.numOutputs = 1;
                data.inputs = &input;
                data.outputs = &output;
                data.inputParameterChanges = &inputs;
                data.processContext = &context;
                instance.processor->process (data);
                context.projectTimeSamples += blockSize;

                // About the block's own duration.
                std::this_thread::sleep_for (5ms);
            }
        }

        Instance& instance;
        std::mutex mutex;
        std::map<Vst::ParamID, double> copy;
        std::vector<std::pair<Vst::ParamID, double>> pending;
        std::atomic<bool> stop { false };
        std::thread audio;
    };
} // namespace

// The transport plays; the host selects a program, and the user moves a continuous parameter
// 30-70 ms later. The host's re-read of the values (inside its call, or from the plug-in's thread
// for a host such as Ardour) never gives it an older value than the user's edit: the edit stands
// in the host's copy and in the controller. Both host names, each delay several times.
TEST_F (RawVst3HostDesigns, AUsersEditRightAfterAProgramChangeWhileTheTransportPlaysStandsThroughTheHostsReRead)
{
    NamedHost ardour ("Ardour"), other ("Bare VST3 host");

    for (auto* host : { &other, &ardour })
    {
        Vst::String128 name {};
        host->getName (name);
        SCOPED_TRACE (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)));

        Instance instance (*module.getFactory(), 512, true, host);
        ASSERT_TRUE (instance.ready);
        const auto program = instance.programParameter();
        ASSERT_GT (program.stepCount, 0);

        // The edited parameter: the first continuous one.
        Vst::ParamID edited = Vst::kNoParamId;

        for (const auto& info : instance.parameters())
            if (info.stepCount == 0 && (info.flags & Vst::ParameterInfo::kCanAutomate) != 0)
            {
                edited = info.id;
                break;
            }

        ASSERT_NE (edited, Vst::kNoParamId);
        PlayingShadowHost shadow (instance);
        int round = 0;

        for (const auto delay : { 30ms, 40ms, 50ms, 60ms, 70ms, 45ms, 55ms, 35ms })
        {
            SCOPED_TRACE (delay.count());
            const auto selected = (round++ % program.stepCount) + 1;
            shadow.set (program.id, (double) selected / program.stepCount);
            std::this_thread::sleep_for (delay);

            // A value no program holds.
            const auto edit = 0.123 + 0.01 * round;
            shadow.set (edited, edit);

            // Requests from the plug-in's thread and a few blocks have come and gone.
            std::this_thread::sleep_for (150ms);
            // The processor holds values in single precision.
            EXPECT_NEAR (shadow.shown (edited), edit, 1.0e-6) << "the host's copy lost the user's edit";
            EXPECT_NEAR (instance.controller->getParamNormalized (edited), edit, 1.0e-6) << "the controller lost the user's edit";
        }
    }
}

//==================================================================================================
namespace
{
    /** A handler the host withdraws: it notes the requests that reach it once the host has marked
        it withdrawn (after setComponentHandler (nullptr) returned). */
    class WithdrawnHandler final : public CountedComponentHandler
    {
    public:
        tresult PLUGIN_API restartComponent (int32) override
        {
            if (withdrawn)
                ++callsAfterWithdrawal;

            return kResultOk;
        }

        std::atomic<bool> withdrawn { false };
        std::atomic<int> callsAfterWithdrawal { 0 };
    };

    /** For a host such as Ardour every request goes out from the plug-in's own thread, in the
        order the requests were raised: once the witness's host has been asked to re-read its
        values (after a program it selects), every request raised before has been passed on or
        dropped. */
    bool waitForEarlierRequests (Instance& witness, int& selected)
    {
        const auto program = witness.programParameter();
        witness.handler.clear();
        selected = selected % program.stepCount + 1;
        witness.controller->setParamNormalized (program.id, (double) selected / program.stepCount);
        return witness.handler.waitForValuesRestart();
    }
} // namespace

// The host withdraws its handler (setComponentHandler (nullptr)) on its UI thread. A request the
// plug-in takes after that never reaches the withdrawn handler: its latency, announced from its own
// thread on activation, and, as the host is Ardour, the re-read after a program the host selects.
// One request the plug-in's thread took just before the withdrawal may still arrive: waiting for it
// would make the host's call wait for the host's own answer. Then the withdrawal meets the latency
// request at moments spread over its way out.
TEST_F (RawVst3HostDesigns, AHandlerTheHostWithdrewHearsNoRequestTakenAfterwards)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there";
#endif

    NamedHost ardour ("Ardour");
    Instance witness (*module.getFactory(), 512, false, &ardour);
    ASSERT_TRUE (witness.ready);
    int witnessProgram = 0;

    // One instance per round: its first activation announces its latency.
    const auto round = [&] (std::chrono::microseconds beforeWithdrawal, bool underWay) {
        Instance instance (*module.getFactory(), 512, false, &ardour);
        ASSERT_TRUE (instance.ready);
        const auto program = instance.programParameter();
        ASSERT_GT (program.stepCount, 0);

        auto* handler = new WithdrawnHandler;
        handler->addRef(); // the test's own, to read the counts once the host has let go
        instance.controller->setComponentHandler (handler);

        if (underWay)
        {
            instance.component->setActive (true);
            std::this_thread::sleep_for (beforeWithdrawal);
        }

        instance.controller->setComponentHandler (nullptr);
        handler->withdrawn = true;

        // Requests raised after the withdrawal.
        if (! underWay)
            instance.component->setActive (true);

        instance.controller->setParamNormalized (program.id, 3.0 / program.stepCount);
        ASSERT_TRUE (waitForEarlierRequests (witness, witnessProgram));
        handler->release(); // the host's

        if (underWay)
            EXPECT_LE (handler->callsAfterWithdrawal.load(), 1) << "requests taken after the withdrawal reached the handler";
        else
            EXPECT_EQ (handler->callsAfterWithdrawal.load(), 0) << "requests taken after the withdrawal reached the handler";

        EXPECT_EQ (handler->release(), 0u) << "the plug-in kept a handler the host withdrew";
        instance.component->setActive (false);
    };

    {
        SCOPED_TRACE ("nothing under way");
        round (std::chrono::microseconds (0), false);
    }

    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (i);
        round (std::chrono::microseconds (i % 20 * 50), true);
    }
}

//==================================================================================================
namespace
{
    /** A handler that counts no references, as Ardour 7's: the host frees it when it ends the
        instance, whatever the plug-in holds. Its answer to the latency request takes a moment. */
    class UncountedHandler final : public TestComponentHandler
    {
    public:
        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if ((flags & Vst::kLatencyChanged) == 0 || entered.isGiven())
                return kResultOk;

            inCall = true;
            entered.give();
            std::this_thread::sleep_for (100ms);
            inCall = false;
            return kResultOk;
        }

        Signal entered;
        std::atomic<bool> inCall { false };
    };
} // namespace

// A host whose handler counts no references withdraws it (or ends the instance without withdrawing
// it) while the plug-in's latency request is inside the handler, then frees the handler at once. The
// withdrawal returns only once that call has returned, so the handler is never used after it goes.
TEST_F (RawVst3HostDesigns, AHandlerThatCountsNoReferencesIsFreedOnlyAfterTheRequestUnderWayHasReturned)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there";
#endif

    for (const bool withdraw : { true, false })
    {
        SCOPED_TRACE (withdraw ? "withdrawn" : "terminated without withdrawing");
        auto instance = std::make_unique<Instance> (*module.getFactory(), 512, false);
        ASSERT_TRUE (instance->ready);

        auto* handler = new UncountedHandler;
        instance->controller->setComponentHandler (handler);
        instance->component->setActive (true);
        ASSERT_TRUE (handler->entered.waitFor()) << "the host was never told the latency";

        if (withdraw)
            instance->controller->setComponentHandler (nullptr);
        else
            instance->controller->terminate();

        EXPECT_FALSE (handler->inCall) << "the host's call returned while the plug-in was still inside the handler";
        delete handler;
        instance.reset();
    }
}

//==================================================================================================
// The host releases components on its UI thread while every core is busy, so that the plug-in's
// message thread and the host's thread are preempted anywhere. Each release takes the message
// thread's lock twice, one lock after the other on the same stack: neither may be released while the
// message thread is still signalling that it gave it, or the next lock is built over an event the
// message thread is still using (ThreadSanitizer sees the message thread's broadcast meet the
// event's destruction).
TEST_F (RawVst3HostDesigns, ComponentsReleasedOnABusyMachineLeaveTheMessageThreadNothingInUse)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there";
#endif

    // Keeps the plug-in's runtime, and so its message thread, up between the releases.
    const auto keeper = makeInstance();
    ASSERT_NE (keeper, nullptr);

    auto& factory = *module.getFactory();
    TUID componentClass {};
    ASSERT_TRUE (findClass (factory, kVstAudioEffectClass, componentClass));

    std::atomic<bool> done { false };
    std::vector<std::thread> busy;

    // As many threads as cores, each giving its core up at every turn: the scheduler switches
    // threads all the time, at any point of the host's call or of the message thread's answer.
    for (unsigned i = 0; i < juce::jmax (2u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back ([&done] {
            while (! done.load (std::memory_order_relaxed))
                std::this_thread::yield();
        });

    // Without the message thread being waited for, about one run in ten meets the race.
    constexpr int rounds = 2000;
    int released = 0;

    for (int round = 0; round < rounds; ++round)
    {
        Vst::IComponent* component = nullptr;

        if (factory.createInstance (componentClass, Vst::IComponent::iid, (void**) &component) != kResultOk || component == nullptr)
            break;

        component->release();
        ++released;
    }

    done = true;

    for (auto& thread : busy)
        thread.join();

    EXPECT_EQ (released, rounds);
}
