#include <benchmark/benchmark.h>

#include "update/UpdateFeed.h"

#include <functional>

// Cost of reading an update feed body (parseJsonDocument, as the update service calls it), for the
// shapes that cost the most, reported as time per 100 KB of feed ("per_100KB"). Every body is at
// most 1 MiB, the largest the service accepts. The shapes at 1 MiB of many keys and of deepest
// nesting are beyond the reader's limits and measure how soon it refuses them; the "WithinLimits"
// shapes are the largest of each kind that it accepts.

namespace
{
    constexpr int bodyLimit = 1024 * 1024;

    // Repeats the piece, separated by commas, while the whole stays within the body limit.
    juce::String fill (const juce::String& head, const std::function<juce::String (int)>& piece, const juce::String& tail)
    {
        juce::MemoryOutputStream out;
        out << head;

        for (int i = 0;; ++i)
        {
            const auto next = (i > 0 ? "," : "") + piece (i);

            if (out.getDataSize() + next.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8() > (size_t) bodyLimit)
                break;

            out << next;
        }

        out << tail;
        return out.toUTF8();
    }

    juce::String normalFeed()
    {
        return R"({"schema":1,"products":{)"
               R"("brisvane":{"name":"Brisvane","page":"/brisvane","date":"2026-12-01","critical":false,)"
               R"("notes":["Smoother air on bright mixes","Lower CPU in Tube + Air mode","Fixes a rare click on bypass"],)"
               R"("win":{"version":"1.5.0","url":"/dl/brisvane-1.5.0-win.zip","sha256":"9f2c4e0b6d1a7c3e5f8a2b4d6c8e0f1a3b5c7d9e1f2a4b6c8d0e2f4a6b8c0d2e","size":12345678},)"
               R"("linux":{"version":"1.5.0","url":"/dl/brisvane-1.5.0-linux.tar.gz","sha256":"1a3b5c7d9e1f2a4b6c8d0e2f4a6b8c0d2e9f2c4e0b6d1a7c3e5f8a2b4d6c8e0f","size":11223344},)"
               R"("mac":{"version":"1.5.0","url":"/dl/brisvane-1.5.0-mac.dmg","sha256":"0b6d1a7c3e5f8a2b4d6c8e0f1a3b5c7d9e1f2a4b6c8d0e2f4a6b8c0d2e9f2c4e","size":13345678}},)"
               R"("corrente":{"name":"Corrente","page":"/corrente","date":"2026-10-14","notes":["New sidechain filter"],)"
               R"("win":{"version":"2.1.3","url":"/dl/corrente-2.1.3-win.zip","size":9876543},)"
               R"("linux":{"version":"2.1.3","url":"/dl/corrente-2.1.3-linux.tar.gz","size":9123456}}}})";
    }

    // A feed at the size limit made of ordinary release notes.
    juce::String maximumSizeFeed()
    {
        return fill (R"({"schema":1,"products":{"brisvane":{"linux":{"version":"1.5.0","url":"/dl/b.tar.gz"},"notes":[)",
                     [] (int i) { return "\"Note " + juce::String (i) + ": " + juce::String::repeatedString ("smoother air ", 14) + "\""; },
                     "]}}}");
    }

    // One object with as many distinct keys as fit (about 118,000).
    juce::String manyKeysFeed()
    {
        return fill (R"({"schema":1,"products":{},)",
                     [] (int i) { return "\"k" + juce::String (i).paddedLeft ('0', 6) + "\":1"; },
                     "}");
    }

    // Arrays nested as deep as the reader accepts, repeated up to the size limit.
    juce::String maximumNestingFeed()
    {
        const auto inner = vmupdate::maxJsonNestingDepth - 1;
        const auto piece = juce::String::repeatedString ("[", inner) + juce::String::repeatedString ("]", inner);
        return fill (
            "[", [piece] (int) { return piece; }, "]");
    }

    // The most distinct member names a feed may have (4,096, at most 256 in one object), all
    // accepted: each new name goes into the framework's global pool of names.
    juce::String manyKeysWithinLimitsFeed()
    {
        juce::String text = R"({"schema":1,"products":{},"m":[)";

        for (int object = 0; object < 16; ++object)
        {
            text << (object > 0 ? ",{" : "{");

            for (int i = 0; i < (object < 15 ? 256 : 253); ++i)
                text << (i > 0 ? ",\"n" : "\"n") << juce::String (object * 256 + i) << "\":1";

            text << "}";
        }

        return text + "]}";
    }

    // As many values as a feed may have (8,192), as arrays nested 16 deep, all accepted.
    juce::String maximumNestingWithinLimitsFeed()
    {
        const auto piece = juce::String::repeatedString ("[", 15) + juce::String::repeatedString ("]", 15);
        return "[" + juce::String::repeatedString (piece + ",", 545) + piece + "]";
    }

    // Nothing but opening brackets: read only far enough to refuse it.
    juce::String tooDeepFeed()
    {
        return juce::String::repeatedString ("[", bodyLimit);
    }

    // Release notes written entirely as escapes: two-byte characters and surrogate pairs.
    juce::String longEscapesFeed()
    {
        const auto run = juce::String::repeatedString ("\\u00e9\\ud83c\\udfb5", 2000);
        return fill (R"({"schema":1,"products":{"brisvane":{"linux":{"version":"1.5.0","url":"/dl/b.tar.gz"},"notes":[)",
                     [run] (int) { return "\"" + run + "\""; },
                     "]}}}");
    }

    void parseFeed (benchmark::State& state, const juce::String& body)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (vmupdate::parseJsonDocument (body));

        state.counters["bytes"] = (double) body.getNumBytesAsUTF8();
        state.counters["per_100KB"] = benchmark::Counter ((double) body.getNumBytesAsUTF8() / 102400.0,
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
    }

    void BM_FeedParse_Normal (benchmark::State& state) { parseFeed (state, normalFeed()); }
    void BM_FeedParse_MaximumSize (benchmark::State& state) { parseFeed (state, maximumSizeFeed()); }
    void BM_FeedParse_ManyKeys (benchmark::State& state) { parseFeed (state, manyKeysFeed()); }
    void BM_FeedParse_MaximumNesting (benchmark::State& state) { parseFeed (state, maximumNestingFeed()); }
    void BM_FeedParse_ManyKeysWithinLimits (benchmark::State& state) { parseFeed (state, manyKeysWithinLimitsFeed()); }
    void BM_FeedParse_MaximumNestingWithinLimits (benchmark::State& state) { parseFeed (state, maximumNestingWithinLimitsFeed()); }
    void BM_FeedParse_TooDeep (benchmark::State& state) { parseFeed (state, tooDeepFeed()); }
    void BM_FeedParse_LongEscapes (benchmark::State& state) { parseFeed (state, longEscapesFeed()); }
} // namespace

BENCHMARK (BM_FeedParse_Normal)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FeedParse_MaximumSize)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FeedParse_ManyKeys)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_FeedParse_MaximumNesting)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FeedParse_ManyKeysWithinLimits)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FeedParse_MaximumNestingWithinLimits)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FeedParse_TooDeep)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FeedParse_LongEscapes)->Unit (benchmark::kMillisecond);
