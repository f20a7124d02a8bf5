#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"

// A component state handed over through a host stream whose reads deliver fewer bytes than asked
// for (legal for IBStream::read: some hosts deliver a state in chunks), or that stops delivering.
namespace
{
    using RawVst3Streams = RawVst3;

    /** A host's memory stream of known size whose reads deliver at most chunkSize bytes each and
        nothing beyond its first deliverable bytes: once there, a read delivers no bytes and returns
        resultWhenDry. It counts the reads that delivered nothing and, should the reader keep asking
        past a generous bound, fails them all so that the test ends with that finding instead of
        hanging. */
    class ChunkedStream final : public ByteStream
    {
    public:
        static constexpr int maxEmptyReads = 1000;

        ChunkedStream (const juce::MemoryBlock& content, int32 chunkSizeIn, int64 deliverableIn, tresult resultWhenDryIn)
            : ByteStream (content), chunkSize (chunkSizeIn), deliverable (deliverableIn), resultWhenDry (resultWhenDryIn)
        {
        }

        ChunkedStream (const juce::MemoryBlock& content, int32 chunkSizeIn)
            : ChunkedStream (content, chunkSizeIn, (int64) content.getSize(), kResultOk)
        {
        }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            int64 at = 0;
            tell (&at);
            const auto count = (int32) juce::jmin ((int64) juce::jmax (0, numBytes), (int64) chunkSize,
                                                   juce::jmax ((int64) 0, deliverable - at));

            if (count > 0)
                return ByteStream::read (buffer, count, numBytesRead);

            if (numBytesRead != nullptr)
                *numBytesRead = 0;

            return ++emptyReads > maxEmptyReads ? kResultFalse : resultWhenDry;
        }

        int emptyReads = 0;

    private:
        int32 chunkSize;
        int64 deliverable;
        tresult resultWhenDry;
    };

    /** A state worth restoring: a program and several parameters away from their defaults. */
    juce::MemoryBlock savedState (Instance& source)
    {
        const auto program = source.programParameter();
        source.controller->setParamNormalized (program.id, 5.0 / program.stepCount);

        const auto parameters = source.parameters();
        source.controller->setParamNormalized (parameters[1].id, 0.9);
        source.controller->setParamNormalized (parameters[2].id, 0.1);
        source.controller->setParamNormalized (parameters[10].id, 0.3);
        return source.state();
    }

    /** Restores a state the way hosts do: the component's state, then the controller's view of it. */
    void restore (Instance& target, IBStream& componentStream, const juce::MemoryBlock& saved)
    {
        ByteStream controllerStream (saved);
        target.component->setState (&componentStream);
        target.controller->setComponentState (&controllerStream);
    }
} // namespace

//==================================================================================================
// A state delivered in chunks restores exactly what the same state delivered whole restores: the
// plug-in's state and every value the host reads from the controller.
TEST_F (RawVst3Streams, AStateDeliveredInChunksRestoresAsTheWholeStreamDoes)
{
    auto source = makeInstance();
    ASSERT_NE (source, nullptr);
    const auto saved = savedState (*source);
    ASSERT_GT (saved.getSize(), 16u);

    auto whole = makeInstance();
    ASSERT_NE (whole, nullptr);
    ByteStream wholeStream (saved);
    restore (*whole, wholeStream, saved);
    ASSERT_EQ (whole->state(), saved) << "the whole stream did not restore the state";
    const auto expectedValues = whole->controllerValues();
    ASSERT_NE (expectedValues, makeInstance()->controllerValues()) << "the saved state holds only defaults";

    struct Case
    {
        const char* name;
        int32 chunkSize;
    };

    const Case cases[] = {
        { "one byte per read", 1 },
        { "seven bytes per read", 7 },
        { "all but the last byte, then the last", (int32) saved.getSize() - 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = makeInstance();
        ASSERT_NE (target, nullptr);

        ChunkedStream stream (saved, c.chunkSize);
        restore (*target, stream, saved);

        EXPECT_EQ (target->state(), saved);
        EXPECT_EQ (target->controllerValues(), expectedValues);
    }
}

// A stream that stops delivering (no bytes, or an error) at once or part way through leaves the
// plug-in sound: it holds either its previous state or the whole saved one, the host reads the
// values it holds, and the wrapper gives up on the stream instead of asking it again and again.
TEST_F (RawVst3Streams, AStreamThatStopsDeliveringLeavesTheStateSound)
{
    auto source = makeInstance();
    ASSERT_NE (source, nullptr);
    const auto saved = savedState (*source);

    auto whole = makeInstance();
    ASSERT_NE (whole, nullptr);
    ByteStream wholeStream (saved);
    restore (*whole, wholeStream, saved);
    const auto savedValues = whole->controllerValues();

    const auto size = (int64) saved.getSize();

    struct Case
    {
        const char* name;
        int32 chunkSize;
        int64 deliverable;
        tresult resultWhenDry;
    };

    const Case cases[] = {
        { "nothing at all", 7, 0, kResultOk },
        { "an error at once", 7, 0, kResultFalse },
        { "half the state, then nothing", 7, size / 2, kResultOk },
        { "half the state in one read, then nothing", (int32) size, size / 2, kResultOk },
        { "half the state, then an error", 7, size / 2, kResultFalse },
        { "all but the last byte, then nothing", 7, size - 1, kResultOk },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = makeInstance();
        ASSERT_NE (target, nullptr);
        const auto stateBefore = target->state();
        const auto valuesBefore = target->controllerValues();

        ChunkedStream stream (saved, c.chunkSize, c.deliverable, c.resultWhenDry);
        restore (*target, stream, saved);

        EXPECT_LE (stream.emptyReads, ChunkedStream::maxEmptyReads) << "the wrapper kept reading a stream that delivers nothing";

        const auto stateAfter = target->state();
        const auto valuesAfter = target->controllerValues();

        if (stateAfter == saved)
            EXPECT_EQ (valuesAfter, savedValues);
        else
        {
            EXPECT_EQ (stateAfter, stateBefore) << "the plug-in holds neither its previous state nor the saved one";
            EXPECT_EQ (valuesAfter, valuesBefore);
        }
    }
}
