#include <benchmark/benchmark.h>

#include "engine/BrisvaneProcessor.h"
#include "engine/StateBlob.h"

#include <string>

// Cost of restoring a state blob through setStateInformation, as time per 100 KB of state text
// ("per_100KB"), for a normal state and for the worst shapes a damaged or crafted state can take.
// Each shape is built at 60 KB, at the reader's size limit (argument 0) and at 1 MB. A state that the
// reader refuses early costs next to nothing; one it reads must still cost time in proportion to
// its size, whatever its shape.
namespace
{
    juce::MemoryBlock blobOf (const std::string& xmlText)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356); // "VC2!"
        out.writeInt ((int) xmlText.size());
        out.write (xmlText.data(), xmlText.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    size_t sizeOf (const benchmark::State& state)
    {
        return state.range (0) == 0 ? (size_t) StateBlob::maximumXmlBytes : (size_t) state.range (0);
    }

    /** Our own state with its text padded to the size by repeating the body's last piece. */
    std::string fillTo (const std::string& head, const std::string& piece, const std::string& tail, size_t size)
    {
        std::string text = head;

        while (text.size() + piece.size() + tail.size() <= size)
            text += piece;

        return text + tail;
    }

    void report (benchmark::State& state, size_t bytes)
    {
        state.counters["per_100KB"] = benchmark::Counter ((double) bytes / (100.0 * 1024.0),
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
        state.counters["bytes"] = (double) bytes;
    }

    void restoreEachIteration (benchmark::State& state, const std::string& text)
    {
        const auto blob = blobOf (text);
        BrisvaneProcessor processor;

        for (auto _ : state)
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

        report (state, text.size());
    }

    const std::string ourHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BRISVANE program=\"3\">"
                                "<PARAM id=\"brightness\" value=\"0.6600000262260437\"/>";
    const std::string ourTail = "</BRISVANE>\n";

    void normalState (benchmark::State& state)
    {
        BrisvaneProcessor source;
        source.setCurrentProgram (9);
        juce::MemoryBlock blob;
        source.getStateInformation (blob);

        BrisvaneProcessor processor;

        for (auto _ : state)
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

        report (state, blob.getSize() - 9);
    }

    // Every child with a tag name never seen before: each new name is one more entry in a pool of
    // names that lives as long as the process, so each iteration uses names of its own.
    void manyDistinctNames (benchmark::State& state)
    {
        const auto size = sizeOf (state);
        static int run = 0;
        size_t bytes = 0;
        BrisvaneProcessor processor;

        for (auto _ : state)
        {
            state.PauseTiming();
            const auto prefix = "<r" + std::to_string (++run) + "n";
            std::string text = ourHead;

            for (int i = 0; text.size() + 32 + ourTail.size() <= size; ++i)
                text += prefix + std::to_string (i) + "/>";

            text += ourTail;
            bytes = text.size();
            const auto blob = blobOf (text);
            state.ResumeTiming();

            processor.setStateInformation (blob.getData(), (int) blob.getSize());
        }

        report (state, bytes);
    }

    void longCharacterReferenceRun (benchmark::State& state)
    {
        const auto size = sizeOf (state);
        restoreEachIteration (state, fillTo ("<BRISVANE program=\"3\" note=\"", "&#x10000;", "\"/>", size));
    }

    void maximumNesting (benchmark::State& state)
    {
        std::string open, close;

        for (int depth = 1; depth < StateBlob::maximumNesting; ++depth)
        {
            open += "<a>";
            close = "</a>" + close;
        }

        restoreEachIteration (state, fillTo (ourHead, open + close, ourTail, sizeOf (state)));
    }

    void maximumSize (benchmark::State& state)
    {
        restoreEachIteration (state, fillTo (ourHead, "<!-- padding -->", ourTail, sizeOf (state)));
    }
} // namespace

// 60 KB, the reader's size limit (0), and 1 MB (the limit of earlier versions).
BENCHMARK (normalState)->Unit (benchmark::kMicrosecond);
BENCHMARK (manyDistinctNames)->Arg (60 * 1024)->Arg (0)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (longCharacterReferenceRun)->Arg (60 * 1024)->Arg (0)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (maximumNesting)->Arg (60 * 1024)->Arg (0)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (maximumSize)->Arg (60 * 1024)->Arg (0)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
