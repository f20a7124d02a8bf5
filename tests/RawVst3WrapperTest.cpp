#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "ui/DesignLayout.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace
{
    juce::String describe (const std::vector<RecordingHandler::Call>& calls)
    {
        juce::StringArray text;

        for (const auto& c : calls)
            text.add (juce::String (c.kind == RecordingHandler::Call::begin ? "begin " : c.kind == RecordingHandler::Call::perform ? "perform "
                                                                                                                                   : "end ")
                      + juce::String ((int) c.id));

        return text.joinIntoString (", ");
    }

    /** The component state with the wrapper's own trailer (zero, private data, its size,
        identifier) taken off: the plug-in's own blob. */
    juce::MemoryBlock pluginPartOf (const juce::MemoryBlock& state)
    {
        static constexpr size_t emptyTrailer = 8 + 8 + 15;
        const auto* bytes = static_cast<const char*> (state.getData());

        if (state.getSize() < emptyTrailer || std::memcmp (bytes + state.getSize() - 15, "JUCEPrivateData", 15) != 0)
            return {};

        return juce::MemoryBlock (bytes, state.getSize() - emptyTrailer);
    }

    juce::MemoryBlock withTrailer (const juce::MemoryBlock& front, uint64 claimedSize)
    {
        juce::MemoryOutputStream out;
        out.write (front.getData(), front.getSize());
        out.writeInt64 ((juce::int64) claimedSize);
        out.write ("JUCEPrivateData", 15);
        return out.getMemoryBlock();
    }
} // namespace

//==================================================================================================
// A component state ends in the wrapper's trailer, whose size field the state itself carries. A
// size that does not fit the state must neither make the plug-in read outside the host's block
// nor cost the plug-in its state.
TEST_F (RawVst3, StateTrailerClaimingMoreThanTheStateHoldsIsIgnored)
{
    auto source = makeInstance();
    ASSERT_NE (source, nullptr);

    // A state worth restoring: away from every default.
    source->controller->setParamNormalized (source->parameters()[1].id, 0.9);
    source->controller->setParamNormalized (source->parameters()[2].id, 0.1);
    const auto saved = source->state();
    const auto own = pluginPartOf (saved);
    ASSERT_GT (own.getSize(), 0u);

    juce::MemoryBlock ownWithZero (own);
    ownWithZero.append ("\0\0\0\0\0\0\0\0", 8);

    struct Case
    {
        const char* name;
        uint64 claimedSize;
    };

    // Sizes measured from the zero that opens the trailer: the most that can precede the size
    // field is the plug-in's own blob.
    const Case cases[] = {
        { "one byte more than precedes the size field", (uint64) own.getSize() + 1 },
        { "the plug-in's blob and the zero", (uint64) ownWithZero.getSize() },
        { "the largest 64-bit size", ~(uint64) 0 },
        { "half the 64-bit range", (uint64) 1 << 63 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = makeInstance();
        ASSERT_NE (target, nullptr);

        ByteStream stream (withTrailer (ownWithZero, c.claimedSize));
        target->component->setState (&stream);

        EXPECT_EQ (target->state(), saved) << "the plug-in did not get its whole blob back";
    }
}

// A 100-byte state whose trailer claims a size that wraps the wrapper's subtraction into one past
// the block: the plug-in's reader would read past the host's block (AddressSanitizer reports it).
TEST_F (RawVst3, StateTrailerThatWouldWrapTheSizeKeepsTheReaderInsideTheBlock)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    const auto before = instance->state();

    // The framework's binary XML header, announcing far more text than follows; the text is
    // unfinished markup with no NUL, so a reader told too large a size goes on reading.
    juce::MemoryOutputStream front;
    front.write ("VC2!", 4);
    front.writeInt (4096);
    const std::string text = "<BRISVANE program=\"" + std::string (100 - 8 - 8 - 15 - 19, 'x');
    front.write (text.data(), text.size());
    ASSERT_EQ (front.getDataSize(), 100u - 8 - 15);

    // Little-endian bytes that read as UTF-8 text ("é" four times), and a size that leaves the
    // plug-in told about 1.4 GB for a 100-byte block when subtracted unchecked.
    const uint64 claimed = 0xa9c3a9c3a9c3a9c3ull;
    const auto crafted = withTrailer (front.getMemoryBlock(), claimed);
    ASSERT_EQ (crafted.getSize(), 100u);

    ByteStream stream (crafted);
    instance->component->setState (&stream);

    EXPECT_EQ (instance->state(), before) << "a state the plug-in cannot read changed what it holds";
}

//==================================================================================================
// A host that sends more samples than the maximum it announced: the block is processed in slices
// of the prepared size, exactly as if the host had cut it so, and nothing is written outside a
// buffer (AddressSanitizer).
TEST_F (RawVst3, BlocksLongerThanAnnouncedAreProcessedInSlices)
{
    constexpr int announced = 64;

    for (const int length : { 4096, 1000, 65 })
    {
        SCOPED_TRACE (length);
        auto oversize = makeInstance (announced);
        auto reference = makeInstance (announced);
        ASSERT_NE (oversize, nullptr);
        ASSERT_NE (reference, nullptr);

        std::vector<float> left ((size_t) length), right ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / Instance::sampleRate);
            right[(size_t) i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 97.0 * i / Instance::sampleRate);
        }

        // Output buffers with a guard after them that must stay untouched.
        constexpr int guard = 256;
        constexpr float untouched = 12345.0f;
        std::vector<float> outLeft ((size_t) (length + guard), untouched), outRight ((size_t) (length + guard), untouched);

        {
            float* in[] = { left.data(), right.data() };
            float* out[] = { outLeft.data(), outRight.data() };
            EXPECT_EQ (oversize->process (in, out, length), kResultTrue);
        }

        std::vector<float> expectedLeft ((size_t) length), expectedRight ((size_t) length);

        for (int start = 0; start < length; start += announced)
        {
            const auto n = juce::jmin (announced, length - start);
            float* in[] = { left.data() + start, right.data() + start };
            float* out[] = { expectedLeft.data() + start, expectedRight.data() + start };
            ASSERT_EQ (reference->process (in, out, n), kResultTrue);
        }

        int mismatches = 0;

        for (int i = 0; i < length; ++i)
            if (outLeft[(size_t) i] != expectedLeft[(size_t) i] || outRight[(size_t) i] != expectedRight[(size_t) i])
                ++mismatches;

        EXPECT_EQ (mismatches, 0) << "the long block did not sound as the same audio cut into announced blocks";

        for (int i = length; i < length + guard; ++i)
        {
            ASSERT_EQ (outLeft[(size_t) i], untouched) << "written past the host's buffer at " << i;
            ASSERT_EQ (outRight[(size_t) i], untouched) << "written past the host's buffer at " << i;
        }

        // And the instance carries on with ordinary blocks.
        std::vector<float> silence (announced, 0.0f), a (announced), b (announced);
        float* in[] = { silence.data(), silence.data() };
        float* out[] = { a.data(), b.data() };
        EXPECT_EQ (oversize->process (in, out, announced), kResultTrue);
    }
}

//==================================================================================================
// Changes the host makes itself are not edits: none comes back through the component handler or as
// an output parameter change of the next block, and the host ends up reading the plug-in's values.
TEST_F (RawVst3, AProgramChangeThroughTheProgramParameterIsNotEchoed)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    const auto program = instance->programParameter();
    ASSERT_NE (program.id, Vst::kNoParamId);
    ASSERT_GT (program.stepCount, 0);

    for (const int index : { 2, 15, 0 })
    {
        SCOPED_TRACE (index);
        instance->handler.clear();

        instance->controller->setParamNormalized (program.id, (double) index / program.stepCount);

        EXPECT_TRUE (instance->handler.edits().empty()) << describe (instance->handler.edits());
        EXPECT_TRUE (instance->outputChangesOfNextBlock().empty()) << "the program's values came back as output changes";

        // The host is asked to read the values again, and reads exactly the program's.
        ASSERT_TRUE (instance->handler.waitForValuesRestart()) << "the host was never asked to read the new values";

        BrisvaneProcessor reference;
        reference.setCurrentProgram (index);
        const auto values = instance->controllerValues();

        for (int i = 0; i < reference.getParameters().size(); ++i)
        {
            SCOPED_TRACE (reference.getParameters()[i]->getName (64));
            EXPECT_FLOAT_EQ ((float) values[(size_t) i], reference.getParameters()[i]->getValue());
        }

        EXPECT_DOUBLE_EQ (instance->controller->getParamNormalized (program.id), (double) index / program.stepCount);
        EXPECT_TRUE (instance->handler.edits().empty()) << describe (instance->handler.edits());
    }
}

TEST_F (RawVst3, ARestoredStateIsNotEchoedAndTheHostReadsItsValues)
{
    auto source = makeInstance();
    ASSERT_NE (source, nullptr);
    const auto program = source->programParameter();
    ASSERT_NE (program.id, Vst::kNoParamId);

    source->controller->setParamNormalized (program.id, 7.0 / program.stepCount);
    source->controller->setParamNormalized (source->parameters()[1].id, 0.8);
    source->controller->setParamNormalized (source->parameters()[10].id, 0.25);
    const auto saved = source->state();

    // What the source's processor holds: the same program and edits on a processor of our own.
    BrisvaneProcessor reference;
    reference.setCurrentProgram (7);
    reference.getParameters()[1]->setValueNotifyingHost (0.8f);
    reference.getParameters()[10]->setValueNotifyingHost (0.25f);

    std::vector<double> expected;
    for (auto* parameter : reference.getParameters())
        expected.push_back (parameter->getValue());
    expected.push_back (7.0 / program.stepCount);

    auto target = makeInstance();
    ASSERT_NE (target, nullptr);
    target->handler.clear();

    // As hosts restore: the component's state, then the controller's view of it.
    ByteStream componentStream (saved), controllerStream (saved);
    target->component->setState (&componentStream);
    target->controller->setComponentState (&controllerStream);

    EXPECT_TRUE (target->handler.edits().empty()) << describe (target->handler.edits());
    EXPECT_TRUE (target->outputChangesOfNextBlock().empty()) << "restored values came back as output changes";
    // The plug-in holds single-precision values.
    const auto values = target->controllerValues();
    ASSERT_EQ (values.size(), expected.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ ((float) values[i], (float) expected[i]) << "parameter " << i;

    EXPECT_EQ (target->state(), saved);
}

TEST_F (RawVst3, AParameterTheHostSetsIsNotEchoed)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    const auto parameters = instance->parameters();

    for (const auto& info : parameters)
    {
        if ((info.flags & (Vst::ParameterInfo::kIsProgramChange | Vst::ParameterInfo::kIsReadOnly)) != 0)
            continue;

        SCOPED_TRACE ((int) info.id);
        instance->handler.clear();

        const auto value = instance->controller->getParamNormalized (info.id) < 0.5 ? 1.0 : 0.0;
        instance->controller->setParamNormalized (info.id, value);

        EXPECT_TRUE (instance->handler.edits().empty()) << describe (instance->handler.edits());
        EXPECT_TRUE (instance->outputChangesOfNextBlock().empty());
        EXPECT_DOUBLE_EQ (instance->controller->getParamNormalized (info.id), value);
    }

    // The host knows the values it set: it is not asked to read every value again after each one
    // (a request would come within milliseconds; a host that automates from its own thread got one
    // per value, from the plug-in's thread, while it went on or tore the instance down).
    MessageLoop::pumpFor (500);
    EXPECT_FALSE (instance->handler.askedToReReadValues());
}

//==================================================================================================
namespace
{
    /** What a host's handler and the test share; it outlives the handler. */
    struct HandlerProbe
    {
        std::atomic<bool> inCall { false }, goneDuringCall { false };
        juce::WaitableEvent entered, released;
    };

    /** A host's component handler counted as a host's own objects are: it goes with its last
        reference. Its first request holds the plug-in's thread until the host has withdrawn it and
        dropped its own reference. */
    class CountedHandler final : public CountedComponentHandler
    {
    public:
        explicit CountedHandler (HandlerProbe& p) : probe (p) {}
        ~CountedHandler() override { probe.goneDuringCall = probe.inCall.load(); }

        tresult PLUGIN_API restartComponent (int32) override
        {
            auto& p = probe; // the handler itself may be gone after the wait

            if (p.entered.wait (0))
                return kResultOk;

            p.inCall = true;
            p.entered.signal();
            p.released.wait (20000);
            p.inCall = false;
            return kResultOk;
        }

    private:
        HandlerProbe& probe;
    };
} // namespace

TEST_F (RawVst3, AHandlerTheHostWithdrawsLivesThroughARequestAlreadyUnderWay)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there: its requests never overlap the host's calls";
#endif

    auto instance = std::make_unique<Instance> (*module.getFactory(), 512, false);
    ASSERT_TRUE (instance->ready);
    const auto program = instance->programParameter();
    ASSERT_NE (program.id, Vst::kNoParamId);

    HandlerProbe probe;
    auto* handler = new CountedHandler (probe);
    instance->controller->setComponentHandler (handler);

    // The activation makes the plug-in announce its latency, from the plug-in's own thread; the
    // host withdraws its handler and drops it while that request is under way.
    instance->component->setActive (true);
    ASSERT_TRUE (probe.entered.wait (20000)) << "the host was never told the latency";

    instance->controller->setComponentHandler (&instance->handler);
    handler->release();
    probe.released.signal();

    ASSERT_TRUE (MessageLoop::pumpUntil ([&] { return ! probe.inCall; }, 20000));
    EXPECT_FALSE (probe.goneDuringCall) << "the plug-in dropped the host's handler while it was calling it";

    // The instance goes on as before with the host's new handler.
    instance->handler.clear();
    instance->controller->setParamNormalized (program.id, 5.0 / program.stepCount);
    EXPECT_TRUE (instance->handler.waitForValuesRestart());
}

//==================================================================================================
namespace
{
    /** A host that keeps its own copy of every value, as Ardour does: asked to re-read, it reads each
        parameter from the controller in turn and, where the value differs from its copy, takes it
        into the copy and sends it to the processor with the next block. Values it sets itself (those
        of a reopened session) go into the copy and the next block, and into the controller when it
        next shows them. Its own thread is the one that built it; a re-read request may come from
        any thread, and the host answers it there. */
    class ShadowingHost final : public TestComponentHandler
    {
    public:
        explicit ShadowingHost (Instance& i) : instance (i), hostThread (std::this_thread::get_id())
        {
            for (const auto& info : instance.parameters())
                if ((info.flags & Vst::ParameterInfo::kIsProgramChange) == 0)
                    ids.push_back (info.id);

            for (auto id : ids)
                copy[id] = instance.controller->getParamNormalized (id);

            instance.controller->setComponentHandler (this);
        }

        // A host's handler lives as long as a call into it is under way (real hosts count
        // references; this one waits for the calls it is answering on the plug-in's thread).
        ~ShadowingHost()
        {
            instance.controller->setComponentHandler (&instance.handler);

            for (int waited = 0; callsUnderWay > 0 && waited < 20000; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            ++callsUnderWay;
            const juce::ScopeGuard callEnds { [this] { --callsUnderWay; } };

            if ((flags & Vst::kParamValuesChanged) == 0)
                return kResultOk;

            const auto elsewhere = std::this_thread::get_id() != hostThread;

            for (size_t i = 0; i < ids.size(); ++i)
            {
                const auto value = instance.controller->getParamNormalized (ids[i]);

                // Answered on another thread, the first value is read just before the host's own
                // thread restores a state, and recorded once that restore is over.
                if (elsewhere && i == 0)
                    handOver (&ShadowingHost::readFirst, &ShadowingHost::restored);

                const std::lock_guard<std::mutex> lock (mutex);

                if (copy[ids[i]] != value)
                {
                    copy[ids[i]] = value;
                    nextBlock[ids[i]] = value;
                }
            }

            // And the host shows its values before this thread goes on.
            if (elsewhere)
                handOver (&ShadowingHost::recorded, &ShadowingHost::shown);

            return kResultOk;
        }

        /** The host sets a value of its own (from a saved session). */
        void set (Vst::ParamID id, double value)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            copy[id] = value;
            nextBlock[id] = value;
            unshown.insert (id);
        }

        /** The host shows the values it set: they go into the controller. */
        void show()
        {
            std::set<Vst::ParamID> toShow;
            std::map<Vst::ParamID, double> values;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                std::swap (toShow, unshown);
                values = copy;
            }

            for (auto id : toShow)
                instance.controller->setParamNormalized (id, values[id]);
        }

        /** A block with the changes the host collected for it. */
        void processBlock()
        {
            OutputParameterChanges changes;

            {
                const std::lock_guard<std::mutex> lock (mutex);

                for (const auto& [id, value] : nextBlock)
                {
                    int32 index = 0;
                    changes.addParameterData (id, index)->addPoint (0, value, index);
                }

                nextBlock.clear();
            }

            std::vector<float> silence (64, 0.0f), left (64), right (64);
            float* in[] = { silence.data(), silence.data() };
            float* out[] = { left.data(), right.data() };
            instance.process (in, out, 64, nullptr, &changes);
        }

        /** Waits (bounded, a failure bound only) until the other thread reaches a step. */
        bool waitFor (bool ShadowingHost::*step)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return signal.wait_for (lock, std::chrono::seconds (20), [&] { return this->*step; });
        }

        void reach (bool ShadowingHost::*step)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            this->*step = true;
            signal.notify_all();
        }

        bool hasReadFirst() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return readFirst;
        }

        std::map<Vst::ParamID, double> values() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return copy;
        }

        bool readFirst = false, restored = false, recorded = false, shown = false;

    private:
        void handOver (bool ShadowingHost::*done, bool ShadowingHost::*awaited)
        {
            reach (done);
            waitFor (awaited);
        }

        Instance& instance;
        const std::thread::id hostThread;
        std::vector<Vst::ParamID> ids;

        mutable std::mutex mutex;
        std::condition_variable signal;
        std::map<Vst::ParamID, double> copy, nextBlock;
        std::set<Vst::ParamID> unshown;
        std::atomic<int> callsUnderWay { 0 };
    };

    /** A handler that only passes on the requests to re-read the values. */
    class RequestProbe final : public TestComponentHandler
    {
    public:
        explicit RequestProbe (std::function<void()> onRequestIn) : onRequest (std::move (onRequestIn)) {}

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if ((flags & Vst::kParamValuesChanged) != 0)
                onRequest();

            return kResultOk;
        }

    private:
        std::function<void()> onRequest;
    };

    /** A host's stream that runs a hook when the plug-in first reads from it. */
    class HookedStream final : public ByteStream
    {
    public:
        HookedStream (const juce::MemoryBlock& content, std::function<void()> hookIn)
            : ByteStream (content), hook (std::move (hookIn)) {}

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            if (auto h = std::exchange (hook, nullptr))
                h();

            return ByteStream::read (buffer, numBytes, numBytesRead);
        }

    private:
        std::function<void()> hook;
    };
} // namespace

// Ardour reopening a session whose plug-in had a factory program and then edits: on its own thread
// it selects the saved program through the program parameter, sets the saved values for the next
// block and restores the saved state. The plug-in's request to re-read the program's values waits
// on the plug-in's message thread (kept busy here by another instance) and reaches the host while
// it restores: answering on that thread, the host reads Mode as the restore begins and records it
// once the restore is over, then shows its values. What the host, the controller and the processor
// hold in the end must be the restored values.
TEST_F (RawVst3, AHostsReReadCannotUndoTheStateItRestoresAfterAProgram)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the plug-in's message thread is the host's there: a re-read is never answered during the host's own calls";
#endif

    constexpr int program = 2; // "Bright & Open": Mode "Air"

    // The plug-in's message thread, held by a request of another instance, and a last request
    // behind the others that shows when the thread has worked through them.
    std::mutex mutex;
    std::condition_variable signal;
    bool blocked = false, released = false, drained = false;
    const auto wait = [&] (const bool& flag) {
        std::unique_lock<std::mutex> lock (mutex);
        return signal.wait_for (lock, std::chrono::seconds (20), [&] { return flag; });
    };
    const auto reach = [&] (bool& flag) {
        const std::lock_guard<std::mutex> lock (mutex);
        flag = true;
        signal.notify_all();
    };
    RequestProbe blockerProbe ([&] { reach (blocked); wait (released); });
    RequestProbe sentinelProbe ([&] { reach (drained); });
    struct Release
    {
        std::function<void()> release;
        ~Release() { release(); }
    } releaseAtEnd { [&] { reach (released); } };

    auto source = makeInstance();
    ASSERT_NE (source, nullptr);
    const auto programParameter = source->programParameter();
    ASSERT_NE (programParameter.id, Vst::kNoParamId);
    const auto parameters = source->parameters();
    const auto programValue = [&] (int index) { return (double) index / programParameter.stepCount; };

    // The user's edits after the program: Mode "Tube + Air", Brightness 80 %, Output -4.5 dB, Ceiling off.
    BrisvaneProcessor reference;
    const auto indexOf = [&] (const char* id) {
        for (int i = 0; i < reference.getParameters().size(); ++i)
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[i]); p != nullptr && p->getParameterID() == id)
                return (size_t) i;
        ADD_FAILURE() << "no parameter " << id;
        return (size_t) 0;
    };
    const auto normalised = [&] (const char* id, float plain) {
        return (double) dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[(int) indexOf (id)])->convertTo0to1 (plain);
    };
    const std::pair<const char*, double> edits[] = {
        { ParamIds::mode, normalised (ParamIds::mode, 1.0f) },
        { ParamIds::brightness, normalised (ParamIds::brightness, 0.8f) },
        { ParamIds::outputGain, normalised (ParamIds::outputGain, -4.5f) },
        { ParamIds::ceilingOn, normalised (ParamIds::ceilingOn, 0.0f) },
    };

    source->controller->setParamNormalized (programParameter.id, programValue (program));
    ASSERT_TRUE (source->handler.waitForValuesRestart());

    for (const auto& [id, value] : edits)
        source->controller->setParamNormalized (parameters[indexOf (id)].id, value);

    const auto saved = source->state();
    const auto savedValues = source->controllerValues();
    ASSERT_EQ (savedValues[indexOf (ParamIds::mode)], 1.0);

    auto blocker = makeInstance();
    auto sentinel = makeInstance();
    auto target = makeInstance();
    ASSERT_TRUE (blocker != nullptr && sentinel != nullptr && target != nullptr);
    blocker->controller->setComponentHandler (&blockerProbe);
    sentinel->controller->setComponentHandler (&sentinelProbe);
    ShadowingHost host (*target);

    blocker->controller->setParamNormalized (programParameter.id, programValue (5));
    ASSERT_TRUE (wait (blocked)) << "the other instance's request never reached the host";

    // The saved program, then the saved values.
    target->controller->setParamNormalized (programParameter.id, programValue (program));

    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id != programParameter.id)
            host.set (parameters[i].id, savedValues[i]);

    sentinel->controller->setParamNormalized (programParameter.id, programValue (7));

    // The restore: as the plug-in starts reading the state, the message thread goes on, and the
    // restore waits until the host has read Mode on it, or until the thread has passed the last
    // request.
    bool answerBeganDuringRestore = false;
    HookedStream componentStream (saved, [&] {
        reach (released);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! host.hasReadFirst() && ! [&] { const std::lock_guard<std::mutex> lock (mutex); return drained; }()
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        answerBeganDuringRestore = host.hasReadFirst();
    });
    ByteStream controllerStream (saved);
    target->component->setState (&componentStream);
    target->controller->setComponentState (&controllerStream);
    host.reach (&ShadowingHost::restored);

    if (answerBeganDuringRestore)
    {
        ASSERT_TRUE (host.waitFor (&ShadowingHost::recorded));
    }

    host.show();
    host.reach (&ShadowingHost::shown);
    host.processBlock();

    std::cout << "re-read answered on another thread while the state was restored: "
              << (answerBeganDuringRestore ? "yes" : "no") << std::endl;

    // What the host holds, what the controller holds, and what the processor saves: the restored values.
    const auto shownByHost = host.values();
    const auto controller = target->controllerValues();

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (reference.getParameters().size() > (int) i ? reference.getParameters()[(int) i]->getName (64).toStdString() : "Program");
        EXPECT_FLOAT_EQ ((float) controller[i], (float) savedValues[i]) << "the controller's value";

        if (parameters[i].id != programParameter.id)
        {
            EXPECT_FLOAT_EQ ((float) shownByHost.at (parameters[i].id), (float) savedValues[i]) << "the host's value";
        }
    }

    EXPECT_EQ (target->state(), saved) << "the processor does not hold the restored state";
}

//==================================================================================================
#if JUCE_LINUX
// Last: the X headers define short macro names that would clash with everything above.
 #include "RawVst3EditorFrame.h"

using namespace RawVst3Editor;

// The other side of the three host-change tests: an edit the user makes in the editor still reaches
// the host as a gesture (begin, perform, end), from the plug-in's own window in the host's.
TEST_F (RawVst3, AUserEditInTheEditorReachesTheHostAsAGesture)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    XCalls x;
    ASSERT_TRUE (x.ready()) << "libX11 or libXtst could not be loaded";

    Display* display = x.openDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    Vst::ParamID bypass = Vst::kNoParamId;

    for (const auto& info : instance->parameters())
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            bypass = info.id;

    ASSERT_NE (bypass, Vst::kNoParamId);

    Owned<IPlugView> view (instance->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);

    ViewRect size;
    ASSERT_EQ (view->getSize (&size), kResultTrue);

    const auto window = x.createSimpleWindow (display, x.defaultRootWindow (display), 0, 0,
                                              (unsigned) size.getWidth(), (unsigned) size.getHeight(), 0, 0, 0);
    x.mapWindow (display, window);
    x.sync (display, False);

    HostFrame frame;
    view->setFrame (&frame);
    ASSERT_EQ (view->attached ((void*) (juce::pointer_sized_uint) window, kPlatformTypeX11EmbedWindowID), kResultTrue);

    // The plug-in's window shows inside ours.
    ASSERT_TRUE (frame.runUntil ([&] { return hasViewableChild (x, display, window); }, 20000))
        << "the editor never showed in the host's window";

    // A click on BYPASS at its place on the faceplate, in screen coordinates. A click that reaches
    // the window before the plug-in listens for it is lost: click again until one edit arrives.
    const auto design = DesignLayout::bypassToggle;
    const auto scale = (double) size.getWidth() / 1040.0;
    int screenX = 0, screenY = 0;
    Window child = 0;
    x.translateCoordinates (display, window, x.defaultRootWindow (display),
                            (int) std::lround ((design.x + design.w / 2) * scale),
                            (int) std::lround ((design.y + design.h / 2) * scale),
                            &screenX, &screenY, &child);

    instance->handler.clear();
    bool edited = false;

    for (int attempt = 0; attempt < 20 && ! edited; ++attempt)
    {
        x.fakeMotion (display, -1, screenX, screenY, 0);
        x.fakeButton (display, 1, True, 0);
        x.fakeButton (display, 1, False, 0);
        x.sync (display, False);
        edited = frame.runUntil ([&] { return instance->handler.hasEditEnd (bypass); }, 1000);
    }

    ASSERT_TRUE (edited) << "no edit of BYPASS reached the host";

    // Exactly one gesture: begin, at least one perform, end, in that order, all of BYPASS.
    const auto calls = instance->handler.edits();
    ASSERT_GE (calls.size(), 3u) << describe (calls);
    EXPECT_EQ (calls.front().kind, RecordingHandler::Call::begin) << describe (calls);
    EXPECT_EQ (calls.back().kind, RecordingHandler::Call::end) << describe (calls);

    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ (calls[i].kind, RecordingHandler::Call::perform) << describe (calls);

    for (const auto& c : calls)
        EXPECT_EQ (c.id, bypass) << describe (calls);

    EXPECT_DOUBLE_EQ (calls[calls.size() - 2].value, 1.0);

    view->removed();
    view->setFrame (nullptr);
    view.reset();
    x.destroyWindow (display, window);
    x.closeDisplay (display);
}
#endif
