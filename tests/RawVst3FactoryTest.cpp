#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>

// The module's factory as a host scans it: the classes it lists, and the compatibility class through
// which a host learns which earlier class ids the plug-in replaces.
namespace
{
    using RawVst3Factory = RawVst3;

    /** A class id as hosts print it: its four 32-bit words in order, as 32 hex digits. */
    std::string classIdText (const TUID id)
    {
        char8 text[33] {};
        FUID::fromTUID (id).toString (text);
        return text;
    }

    juce::String fromUtf16 (const char16* text)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    /** The compatibility class's id, from the factory's own list. */
    bool findCompatibilityClass (IPluginFactory& factory, TUID classId)
    {
        return findClass (factory, compatibilityCategory, classId);
    }

    /** The compatibility class made for its own interface; null when the factory gives none. */
    Owned<IPluginCompatibility> createCompatibility (IPluginFactory& factory, const TUID classId)
    {
        IPluginCompatibility* created = nullptr;

        if (factory.createInstance (classId, IPluginCompatibility::iid, (void**) &created) != kResultOk)
            return nullptr;

        return Owned<IPluginCompatibility> (created);
    }

    /** What a scanning host does: creates the class, asks it once and releases it. Returns the
        answer's bytes, or a description of what went wrong. */
    std::string askOnce (IPluginFactory& factory, const TUID classId)
    {
        const auto compatibility = createCompatibility (factory, classId);

        if (compatibility == nullptr)
            return "<not created>";

        ByteStream stream;

        if (compatibility->getCompatibilityJSON (&stream) != kResultTrue)
            return "<no answer>";

        return stream.getBytes().toString().toStdString();
    }

#if JUCE_LINUX
    int threadCount()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    bool hasThreadNamed (const juce::String& name)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                return true;

        return false;
    }

    /** Threads end when they are joined, but the system may list them for a moment longer: waits
        (bounded, as a failure bound only) until no more threads run than the given number. */
    bool settlesAt (int expected)
    {
        return MessageLoop::pumpUntil ([expected] { return threadCount() <= expected; }, 10000);
    }
#endif

    /** A host's stream that takes at most maxPerWrite bytes per write, then answers with result and
        reports reportedCount (by default what it took; noCount leaves the count untouched). From
        the refuseAfter-th write on it takes nothing and fails. Writes beyond a generous bound fail
        too, so that a writer that never stops ends the test with that finding. */
    class WriteLimitedStream final : public ByteStream
    {
    public:
        static constexpr int32 takenCount = -1, noCount = -2;
        static constexpr int maxWrites = 1000;

        struct Behaviour
        {
            int32 maxPerWrite = std::numeric_limits<int32>::max();
            tresult result = kResultOk;
            int32 reportedCount = takenCount;
            int refuseAfter = std::numeric_limits<int>::max();
        };

        explicit WriteLimitedStream (Behaviour b) : behaviour (b) {}

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (++writes > maxWrites || writes > behaviour.refuseAfter)
            {
                if (numBytesWritten != nullptr)
                    *numBytesWritten = 0;

                return kResultFalse;
            }

            int32 taken = 0;
            const auto result = ByteStream::write (buffer, juce::jmin (numBytes, behaviour.maxPerWrite), &taken);

            if (numBytesWritten != nullptr && behaviour.reportedCount != noCount)
                *numBytesWritten = behaviour.reportedCount == takenCount ? taken : behaviour.reportedCount;

            return result == kResultOk ? behaviour.result : result;
        }

        int writes = 0;

    private:
        Behaviour behaviour;
    };
} // namespace

//==================================================================================================
// The factory lists exactly the effect's two classes and the compatibility class, in this order,
// alike through the three generations of the factory interface.
TEST_F (RawVst3Factory, ListsTheAudioModuleTheControllerAndTheCompatibilityClassInOrder)
{
    struct Expected
    {
        const char* category;
        const char* classId;
        const char* subCategories;
    };

    const Expected expected[] = {
        { kVstAudioEffectClass, "ABCDEF019182FAEB56616C6D4272766E", "Fx|EQ|Mastering" },
        { kVstComponentControllerClass, "ABCDEF011234ABCD56616C6D4272766E", "Fx|EQ|Mastering" },
        { compatibilityCategory, "ABCDEF01C0DEF00D56616C6D4272766E", "" },
    };

    auto& factory = *module.getFactory();
    auto factory2 = queryFrom<IPluginFactory2> (&factory);
    auto factory3 = queryFrom<IPluginFactory3> (&factory);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory.getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Valmorin");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, PFactoryInfo::kUnicode);

    ASSERT_EQ (factory.countClasses(), (int32) std::size (expected));

    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        const auto& want = expected[i];
        SCOPED_TRACE (want.category);

        PClassInfo info {};
        ASSERT_EQ (factory.getClassInfo (i, &info), kResultOk);
        EXPECT_STREQ (info.category, want.category);
        EXPECT_EQ (classIdText (info.cid), want.classId);
        EXPECT_STREQ (info.name, "Brisvane");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_STREQ (info2.category, want.category);
        EXPECT_EQ (classIdText (info2.cid), want.classId);
        EXPECT_STREQ (info2.name, "Brisvane");
        EXPECT_EQ (info2.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info2.subCategories, want.subCategories);
        EXPECT_STREQ (info2.vendor, "Valmorin");
        EXPECT_STREQ (info2.version, BRISVANE_PROJECT_VERSION);
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);
        EXPECT_EQ (info2.classFlags, 0u);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_STREQ (infoW.category, want.category);
        EXPECT_EQ (classIdText (infoW.cid), want.classId);
        EXPECT_EQ (fromUtf16 (infoW.name), "Brisvane");
        EXPECT_EQ (infoW.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (infoW.subCategories, want.subCategories);
        EXPECT_EQ (fromUtf16 (infoW.vendor), "Valmorin");
        EXPECT_EQ (fromUtf16 (infoW.version), BRISVANE_PROJECT_VERSION);
        EXPECT_EQ (fromUtf16 (infoW.sdkVersion), kVstVersionString);
        EXPECT_EQ (infoW.classFlags, 0u);
    }
}

//==================================================================================================
// What a careless scan passes the factory (an index one past the list, null pointers) is refused
// without being read, and the factory answers as before afterwards.
TEST_F (RawVst3Factory, ClassIndicesOutsideTheListAndNullArgumentsAreRefused)
{
    auto& factory = *module.getFactory();
    auto factory2 = queryFrom<IPluginFactory2> (&factory);
    auto factory3 = queryFrom<IPluginFactory3> (&factory);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);
    const auto count = factory.countClasses();

    for (const int32 index : { count, count + 1, -1, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max() })
    {
        SCOPED_TRACE (index);
        PClassInfo info {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        EXPECT_EQ (factory.getClassInfo (index, &info), kInvalidArgument);
        EXPECT_EQ (factory2->getClassInfo2 (index, &info2), kInvalidArgument);
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), kInvalidArgument);
    }

    PClassInfo effect {};
    ASSERT_EQ (factory.getClassInfo (0, &effect), kResultOk);
    void* object = &effect;
    EXPECT_EQ (factory.createInstance (effect.cid, Vst::IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ (factory.createInstance (nullptr, Vst::IComponent::iid, &object), kInvalidArgument);
    EXPECT_EQ (object, nullptr);
    object = &effect;
    EXPECT_EQ (factory.createInstance (effect.cid, nullptr, &object), kInvalidArgument);
    EXPECT_EQ (object, nullptr);

    ASSERT_EQ (factory.createInstance (effect.cid, Vst::IComponent::iid, &object), kResultOk);
    ASSERT_NE (object, nullptr);
    static_cast<Vst::IComponent*> (object)->release();
}

//==================================================================================================
// The compatibility class is made for its own interface (or FUnknown) and answers only those; no
// other pairing of class and interface gives an object.
TEST_F (RawVst3Factory, TheCompatibilityClassIsMadeForItsOwnInterfacesOnly)
{
    auto& factory = *module.getFactory();
    TUID compatibilityId {};
    ASSERT_TRUE (findCompatibilityClass (factory, compatibilityId));

    const TUID componentId = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x56616C6D, 0x4272766E);
    const TUID controllerId = INLINE_UID (0xABCDEF01, 0x1234ABCD, 0x56616C6D, 0x4272766E);

    struct Pairing
    {
        const char* what;
        const char* classId;
        const FUID& interfaceId;
        bool made;
    };

    const Pairing pairings[] = {
        { "compatibility class as IPluginCompatibility", compatibilityId, IPluginCompatibility::iid, true },
        { "compatibility class as FUnknown", compatibilityId, FUnknown::iid, true },
        { "compatibility class as IComponent", compatibilityId, Vst::IComponent::iid, false },
        { "compatibility class as IEditController", compatibilityId, Vst::IEditController::iid, false },
        { "compatibility class as IAudioProcessor", compatibilityId, Vst::IAudioProcessor::iid, false },
        { "compatibility class as IPluginBase", compatibilityId, IPluginBase::iid, false },
        { "audio module as IPluginCompatibility", componentId, IPluginCompatibility::iid, false },
        { "controller as IPluginCompatibility", controllerId, IPluginCompatibility::iid, false },
    };

    for (const auto& pairing : pairings)
    {
        SCOPED_TRACE (pairing.what);
        FUnknown* created = nullptr;
        const auto result = factory.createInstance (pairing.classId, pairing.interfaceId, (void**) &created);

        EXPECT_EQ (result == kResultOk, pairing.made);
        EXPECT_EQ (created != nullptr, pairing.made);

        if (created != nullptr)
            created->release();
    }

    // Its reference count: one for the creator, one more for each interface handed out. Under the
    // address sanitizer an object freed too early, or too late, is reported here.
    IPluginCompatibility* compatibility = nullptr;
    ASSERT_EQ (factory.createInstance (compatibilityId, IPluginCompatibility::iid, (void**) &compatibility), kResultOk);
    ASSERT_NE (compatibility, nullptr);

    EXPECT_EQ (compatibility->addRef(), 2u);
    EXPECT_EQ (compatibility->release(), 1u);

    struct Asked
    {
        const char* what;
        const FUID& interfaceId;
        bool answered;
    };

    const Asked asked[] = {
        { "IPluginCompatibility", IPluginCompatibility::iid, true },
        { "FUnknown", FUnknown::iid, true },
        { "IPluginBase", IPluginBase::iid, false },
        { "IComponent", Vst::IComponent::iid, false },
        { "IAudioProcessor", Vst::IAudioProcessor::iid, false },
        { "IEditController", Vst::IEditController::iid, false },
        { "IConnectionPoint", Vst::IConnectionPoint::iid, false },
        { "IPluginFactory", IPluginFactory::iid, false },
    };

    for (const auto& question : asked)
    {
        SCOPED_TRACE (question.what);
        void* answer = reinterpret_cast<void*> (1);
        const auto result = compatibility->queryInterface (question.interfaceId, &answer);

        if (question.answered)
        {
            EXPECT_EQ (result, kResultOk);
            EXPECT_EQ (answer, static_cast<FUnknown*> (compatibility));
            EXPECT_EQ (compatibility->release(), 1u) << "queryInterface should have added one reference";
        }
        else
        {
            EXPECT_EQ (result, kNoInterface);
            EXPECT_EQ (answer, nullptr);
        }
    }

    EXPECT_EQ (compatibility->release(), 0u);
}

//==================================================================================================
// Brisvane replaces no earlier class: the answer is JSON, an empty array, the same bytes every time.
TEST_F (RawVst3Factory, TheCompatibilityAnswerIsAnEmptyJsonArrayEveryTime)
{
    auto& factory = *module.getFactory();
    TUID compatibilityId {};
    ASSERT_TRUE (findCompatibilityClass (factory, compatibilityId));

    const auto compatibility = createCompatibility (factory, compatibilityId);
    ASSERT_NE (compatibility, nullptr);

    std::vector<std::string> answers;

    for (int i = 0; i < 3; ++i)
    {
        ByteStream stream;
        ASSERT_EQ (compatibility->getCompatibilityJSON (&stream), kResultTrue);
        answers.push_back (stream.getBytes().toString().toStdString());
    }

    answers.push_back (askOnce (factory, compatibilityId));

    const auto& answer = answers.front();
    EXPECT_EQ (answer.find ('\0'), std::string::npos) << "the answer carries a terminating zero";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (answer.data(), (int) answer.size()));

    juce::var parsed;
    const auto parsing = juce::JSON::parse (juce::String::fromUTF8 (answer.data(), (int) answer.size()), parsed);
    ASSERT_TRUE (parsing.wasOk()) << parsing.getErrorMessage() << " in: " << answer;
    ASSERT_TRUE (parsed.isArray()) << answer;
    EXPECT_EQ (parsed.getArray()->size(), 0) << answer;

    for (const auto& other : answers)
        EXPECT_EQ (other, answer);
}

//==================================================================================================
// Streams: none at all, one that refuses, one that takes the answer in pieces. The answer is either
// whole in the stream with success, or reported as not given; never a crash or an endless loop.
TEST_F (RawVst3Factory, TheCompatibilityAnswerGoesWholeIntoAStreamOrIsReportedAsNotGiven)
{
    auto& factory = *module.getFactory();
    TUID compatibilityId {};
    ASSERT_TRUE (findCompatibilityClass (factory, compatibilityId));

    const auto compatibility = createCompatibility (factory, compatibilityId);
    ASSERT_NE (compatibility, nullptr);

    EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), kInvalidArgument);

    ByteStream reference;
    ASSERT_EQ (compatibility->getCompatibilityJSON (&reference), kResultTrue);
    const auto whole = reference.getBytes();
    ASSERT_GT (whole.getSize(), 1u) << "the answer is too short to be written in pieces";

    using Behaviour = WriteLimitedStream::Behaviour;

    struct Case
    {
        const char* what;
        Behaviour behaviour;
        tresult expected;
    };

    const Case cases[] = {
        { "takes one byte per write", { 1 }, kResultTrue },
        { "reports more bytes than it was offered", { std::numeric_limits<int32>::max(), kResultOk, 1000 }, kResultTrue },
        { "reports no count", { std::numeric_limits<int32>::max(), kResultOk, WriteLimitedStream::noCount }, kResultTrue },
        { "refuses every write", { std::numeric_limits<int32>::max(), kResultFalse }, kResultFalse },
        { "fails with an error", { std::numeric_limits<int32>::max(), kOutOfMemory }, kResultFalse },
        { "succeeds but takes nothing", { 0 }, kResultFalse },
        { "reports a negative count", { 1, kResultOk, -7 }, kResultFalse },
        { "takes one byte, then refuses", { 1, kResultOk, WriteLimitedStream::takenCount, 1 }, kResultFalse },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WriteLimitedStream stream (c.behaviour);

        EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), c.expected);
        EXPECT_LE (stream.writes, (int) whole.getSize() + 1) << "the writer kept on writing";

        if (c.expected == kResultTrue)
        {
            EXPECT_EQ (stream.getBytes(), whole);
        }
    }

    // After all that, the next host still gets the whole answer.
    ByteStream after;
    EXPECT_EQ (compatibility->getCompatibilityJSON (&after), kResultTrue);
    EXPECT_EQ (after.getBytes(), whole);
}

//==================================================================================================
// A host's scan: the compatibility class created and asked a hundred times, first from a scanning
// thread before any effect exists, then from that thread and this one while an effect runs, and
// again after the effect is gone. Every answer is the same; the effect created after the first
// scan works as usual, its messages arriving from the plug-in's message thread; nothing is left
// running. Under the thread sanitizer the scanning thread's queries meet the running effect.
TEST_F (RawVst3Factory, AScanOfAHundredQueriesAroundAnEffectLeavesItWorkingAndNothingRunning)
{
    auto& factory = *module.getFactory();
    TUID compatibilityId {};
    ASSERT_TRUE (findCompatibilityClass (factory, compatibilityId));

#if JUCE_LINUX
    // The thread sanitizer's run-time starts a helper thread with the program's first thread of its
    // own; it is counted in before the scan.
    std::thread ([] {}).join();
    const auto threadsBefore = threadCount();
#endif

    std::vector<std::string> answers;

    auto scanOnAnotherThread = [&] (int queries) {
        std::vector<std::string> found;
        std::thread scanner ([&] {
            for (int i = 0; i < queries; ++i)
                found.push_back (askOnce (factory, compatibilityId));
        });
        scanner.join();
        answers.insert (answers.end(), found.begin(), found.end());
    };

    auto scanHere = [&] (int queries) {
        for (int i = 0; i < queries; ++i)
            answers.push_back (askOnce (factory, compatibilityId));
    };

    // Before any effect: the scan's runtime goes with it.
    scanOnAnotherThread (30);

#if JUCE_LINUX
    EXPECT_TRUE (settlesAt (threadsBefore)) << threadCount() << " threads after the scan, " << threadsBefore << " before";
#endif

    auto checkWorking = [] (Instance& instance, int program) {
        const auto programParameter = instance.programParameter();
        ASSERT_GT (programParameter.stepCount, 0);
        instance.handler.clear();
        instance.controller->setParamNormalized (programParameter.id, (double) program / programParameter.stepCount);
        EXPECT_TRUE (instance.handler.waitForValuesRestart()) << "no message from the plug-in's message thread";

        std::vector<float> left (256, 0.25f), right (256, -0.25f), outLeft (256), outRight (256);
        float* in[] = { left.data(), right.data() };
        float* out[] = { outLeft.data(), outRight.data() };
        EXPECT_EQ (instance.process (in, out, 256), kResultOk);
        EXPECT_GT (instance.state().getSize(), 0u);

#if JUCE_LINUX
        // The framework's timers (the parameter tree's among them) run on its timer thread, which
        // the plug-in's message thread starts; this test program itself starts no timer.
        EXPECT_TRUE (MessageLoop::pumpUntil ([] { return hasThreadNamed ("JUCE Timer"); }))
            << "the plug-in's timers do not run";
#endif
    };

    {
        // Created on this thread, the host's UI thread, after the first scan.
        auto instance = makeInstance();
        ASSERT_NE (instance, nullptr);
        checkWorking (*instance, 3);

        scanOnAnotherThread (30);
        checkWorking (*instance, 7);

        scanHere (20);
        checkWorking (*instance, 0);
    }

#if JUCE_LINUX
    EXPECT_TRUE (settlesAt (threadsBefore)) << threadCount() << " threads after the effect, " << threadsBefore << " before";
#endif

    // After the effect: once more from a scanning thread, then a second effect that works too.
    scanOnAnotherThread (20);

    {
        auto instance = makeInstance();
        ASSERT_NE (instance, nullptr);
        checkWorking (*instance, 5);
    }

#if JUCE_LINUX
    EXPECT_TRUE (settlesAt (threadsBefore)) << threadCount() << " threads at the end, " << threadsBefore << " before";
#endif

    ASSERT_EQ (answers.size(), 100u);

    for (const auto& answer : answers)
        EXPECT_EQ (answer, answers.front());

    EXPECT_EQ (answers.front(), "[]");
}

//==================================================================================================
// A host that scans on its own threads while it runs effects on others: four threads ask the
// compatibility class again and again while two others create an effect, prepare it, process a
// block and release it, over and over. Each starts and stops the framework's runtime in the
// module; none may do so under another's feet. Under the sanitizers a runtime taken down
// beneath a thread still using it is a crash or a report.
TEST_F (RawVst3Factory, ScansOnSeveralThreadsWhileOthersCreateAndReleaseEffectsAllSucceed)
{
    auto& factory = *module.getFactory();
    TUID compatibilityId {};
    ASSERT_TRUE (findCompatibilityClass (factory, compatibilityId));

    // A fixed amount of work (a second or two), not a time: each effect thread makes this many
    // effects, and the scanners ask until the effects are done.
    constexpr int effectsPerThread = 40;
    std::atomic<int> effectThreadsRunning { 2 }, queries { 0 }, wrongAnswers { 0 }, brokenEffects { 0 };

    auto effects = [&] {
        for (int i = 0; i < effectsPerThread; ++i)
        {
            Instance instance (factory, 256);

            if (! instance.ready)
            {
                ++brokenEffects;
                continue;
            }

            std::vector<float> left (256, 0.25f), right (256, -0.25f), outLeft (256), outRight (256);
            float* in[] = { left.data(), right.data() };
            float* out[] = { outLeft.data(), outRight.data() };

            if (instance.process (in, out, 256) != kResultOk)
                ++brokenEffects;
        }

        --effectThreadsRunning;
    };

    auto scanner = [&] {
        do
        {
            if (askOnce (factory, compatibilityId) != "[]")
                ++wrongAnswers;

            ++queries;
        } while (effectThreadsRunning > 0);
    };

    std::vector<std::thread> threads;

    for (int i = 0; i < 4; ++i)
        threads.emplace_back (scanner);

    for (int i = 0; i < 2; ++i)
        threads.emplace_back (effects);

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (brokenEffects.load(), 0);
    EXPECT_EQ (wrongAnswers.load(), 0) << "of " << queries.load() << " queries";

    // And an effect made afterwards works as usual.
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    const auto programParameter = instance->programParameter();
    instance->controller->setParamNormalized (programParameter.id, 4.0 / programParameter.stepCount);
    EXPECT_TRUE (instance->handler.waitForValuesRestart());
}
