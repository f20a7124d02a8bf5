#include <gtest/gtest.h>

#include "fuzz/FuzzChecks.h"
#include "support/UpdateFolderTest.h"

#include <string>
#include <utility>
#include <vector>

// Replays the fuzz targets' corpus (fuzz/corpus/: every finding, mended, and a few valid inputs)
// through the same checks, so that what the fuzzers found stays found without a fuzzer.
namespace
{
    juce::Array<juce::File> corpusOf (const char* target)
    {
        const juce::File folder (juce::String (BRISVANE_FUZZ_CORPUS_DIR) + "/" + target);
        auto files = folder.findChildFiles (juce::File::findFiles, false);
        files.sort();
        return files;
    }

    template <typename Check>
    void replay (const char* target, Check&& check)
    {
        const auto files = corpusOf (target);
        ASSERT_FALSE (files.isEmpty()) << target;

        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (check (bytes.getData(), bytes.getSize()), juce::String());
        }
    }

    class FuzzCorpusStateFiles : public UpdateFolderTest
    {
    };
} // namespace

TEST (FuzzCorpus, StateBlobsRestoreSaveAndProcess)
{
    replay ("state", fuzzchecks::checkStateBlob);
}

TEST (FuzzCorpus, FeedBodiesOfferOnlyWithinThePolicy)
{
    replay ("feed", fuzzchecks::checkFeedBody);
}

TEST_F (FuzzCorpusStateFiles, UpdateFilesReadAndKeepTheirKeys)
{
    replay ("statefile", fuzzchecks::checkStateFiles);
}

//==============================================================================
// Inputs of the largest sizes the update readers take, too large to keep in the corpus: the
// shapes that once cost seconds (many keys, deep nesting, long escape runs) and texts given as
// objects, at the size limit.
namespace
{
    // Repeats the piece while the whole stays within size bytes.
    std::string filled (const std::string& head, const std::string& piece, const std::string& tail, size_t size)
    {
        std::string text = head;

        for (int i = 0; text.size() + piece.size() + 1 + tail.size() <= size; ++i)
            text += (i > 0 ? "," : "") + piece;

        return text + tail;
    }

    std::vector<std::pair<const char*, std::string>> largeUpdateInputs (size_t size)
    {
        std::vector<std::pair<const char*, std::string>> inputs;
        const std::string entry = R"("brisvane":{"linux":{"version":"1.5.0","url":"https://d.example/b"},"win":{"version":"1.5.0","url":"https://d.example/b"}})";

        std::string keys = R"({"schema":1,"products":{)" + entry + "}";

        for (int i = 0; keys.size() + 20 < size; ++i)
            keys += ",\"k" + std::to_string (i) + "\":1";

        inputs.emplace_back ("many keys", keys + "}");
        inputs.emplace_back ("deep nesting", std::string (size, '['));
        inputs.emplace_back ("long escape run", filled (R"({"schema":1,"products":{)" + entry + R"(},"notes":[")", "\\ud83c\\udfb5", "\"]}", size));
        inputs.emplace_back ("object-valued texts", filled (R"({"schema":1,"products":{)" + entry + R"(},"notes":[)",
                                                            R"({"name":{"a":[1,{"b":"c"}]},"date":[["2026"]]})", "]}", size));
        inputs.emplace_back ("long notes", filled (R"({"schema":1,"products":{"brisvane":{"linux":{"version":"1.5.0","url":"https://d.example/b"},"notes":[)",
                                                   "\"" + std::string (200, 'n') + "\"", "]}}}", size));
        return inputs;
    }
} // namespace

TEST (FuzzCorpus, LargeFeedBodiesPassTheChecks)
{
    for (const auto& [label, body] : largeUpdateInputs (1024 * 1024))
    {
        SCOPED_TRACE (label);
        EXPECT_EQ (fuzzchecks::checkFeedBody (body.data(), body.size()), juce::String());
    }
}

TEST_F (FuzzCorpusStateFiles, LargeUpdateFilesPassTheChecks)
{
    for (const auto& [label, content] : largeUpdateInputs (2 * 1024 * 1024))
    {
        SCOPED_TRACE (label);
        EXPECT_EQ (fuzzchecks::checkStateFiles (content.data(), content.size()), juce::String());
    }
}

TEST (FuzzCorpus, OfferedAddressPolicyOfTheChecks)
{
    // The checks' own policy must agree with the product's on the forms the product allows.
    const char* const allowed[] = { "https://x.example/a", "HTTPS://X", "http://127.0.0.1:8080/x", "http://localhost/",
                                    "http://LOCALHOST:1", "http://127.0.0.1:80?q=@x" };
    const char* const refused[] = { "http://example.com/", "http://127.0.0.1", "http://127.0.0.1:@evil.example/",
                                    "http://localhost:80@evil/", "http://127.0.0.1:8o/", "ftp://x/", "" };

    for (auto* address : allowed)
        EXPECT_TRUE (fuzzchecks::isSafeOfferedAddress (address)) << address;

    for (auto* address : refused)
        EXPECT_FALSE (fuzzchecks::isSafeOfferedAddress (address)) << address;
}
