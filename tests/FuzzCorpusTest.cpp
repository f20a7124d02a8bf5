#include <gtest/gtest.h>

#include "fuzz/FuzzChecks.h"
#include "support/UpdateFolderTest.h"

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

    class FuzzCorpusStateFiles : public UpdateFolderTest {};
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
