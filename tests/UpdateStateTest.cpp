#include <gtest/gtest.h>

#include "support/ChildModes.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageLoop.h"
#include "support/UpdateFolderTest.h"
#include "update/UpdateFeed.h"
#include "update/UpdateService.h"
#include "update/UpdateState.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vmupdate;

namespace
{
    class UpdateStateFiles : public UpdateFolderTest
    {
    protected:
        juce::var readBack (const juce::String& name)
        {
            return juce::JSON::parse (folder.getChildFile (name).loadFileAsString());
        }
    };

    // A JSON object text of exactly the given byte length.
    juce::String objectOfSize (int bytes)
    {
        const juce::String prefix = R"({"pad":")", suffix = R"("})";
        return prefix + juce::String::repeatedString ("x", bytes - prefix.length() - suffix.length()) + suffix;
    }
} // namespace

TEST_F (UpdateStateFiles, MissingFilesGiveTheDefaults)
{
    EXPECT_EQ (getStateDirectory(), folder);
    EXPECT_EQ (getFeedFile(), folder.getChildFile ("feed.json"));
    EXPECT_EQ (getStateFile(), folder.getChildFile ("state.json"));

    EXPECT_TRUE (isUpdateCheckEnabled());
    EXPECT_FALSE (isVersionSkipped ("brisvane", "1.5.0"));
    EXPECT_TRUE (readFeedFile().isVoid());
    EXPECT_TRUE (isJsonObject (readStateFile()));
    EXPECT_EQ (readStateFile().getDynamicObject()->getProperties().size(), 0);
    EXPECT_FALSE (folder.getChildFile ("state.json").exists()); // reading never writes
}

TEST_F (UpdateStateFiles, FolderOverrideMustBeAnAbsolutePath)
{
    const auto home = folder.getChildFile ("home");
    home.createDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto defaultFolder = home.getChildFile (".config/Valmorin/Updates");

    struct Case
    {
        juce::String env;
        juce::File expected;
    };
    const Case cases[] = {
        { folder.getChildFile ("a/b/c").getFullPathName(), folder.getChildFile ("a/b/c") },
        { "  " + folder.getChildFile ("d").getFullPathName() + "  ", folder.getChildFile ("d") },
        { "relative/updates", defaultFolder },
        { "C:/Users/x/Updates", defaultFolder },
        { "\\server\\share", defaultFolder },
        { "   ", defaultFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.env);
        setenv ("VALMORIN_UPDATE_DIR", c.env.toRawUTF8(), 1);
        EXPECT_EQ (getStateDirectory(), c.expected);
        EXPECT_TRUE (c.expected.isDirectory()); // created with its parents
    }

    setenv ("HOME", previousHome.toRawUTF8(), 1);
}

TEST_F (UpdateStateFiles, EnabledSwitchForms)
{
    struct Case
    {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        { R"({"enabled":false})", false },
        { R"({"enabled":0})", false },
        { R"({"enabled":"false"})", false },
        { R"({"enabled":"no"})", false },
        { R"({"enabled":null})", false },
        { R"({"enabled":true})", true },
        { R"({"enabled":"yes"})", true },
        { R"({"enabled":" TRUE "})", true },
        { R"({"enabled":"7"})", true },
        { R"({"enabled":"-2147483648"})", true }, // read without the framework's overflowing integer reader
        { R"({"enabled":2})", true },
        { R"({"other":false})", true },
        { R"([{"enabled":false}])", true },
        { R"("enabled")", true },
        { "not json", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeText ("state.json", c.text);
        EXPECT_EQ (isUpdateCheckEnabled(), c.enabled);
    }
}

TEST_F (UpdateStateFiles, SkippedVersionHidesItselfAndOlderOffersOnly)
{
    skipVersion ("brisvane", "1.5.0");

    EXPECT_EQ (jsonKeysOf (readBack ("state.json")), juce::StringArray ({ "skipped" }));
    EXPECT_TRUE (isVersionSkipped ("brisvane", "1.5.0"));
    EXPECT_TRUE (isVersionSkipped ("brisvane", "1.4.9"));
    EXPECT_TRUE (isVersionSkipped ("brisvane", "v1.5"));
    EXPECT_FALSE (isVersionSkipped ("brisvane", "1.5.1"));
    EXPECT_FALSE (isVersionSkipped ("other", "1.0.0"));

    skipVersion ("brisvane", "1.6.0");
    skipVersion ("brisvane", "1.4.9"); // the latest choice stands, even when older
    EXPECT_EQ (readBack ("state.json")["skipped"]["brisvane"].toString(), "1.4.9");
    EXPECT_FALSE (isVersionSkipped ("brisvane", "1.5.0"));
}

TEST_F (UpdateStateFiles, SkipReplacesWhatIsNotAnObjectAndKeepsOtherKeys)
{
    struct Case
    {
        const char* before;
        juce::StringArray keys;
    };
    const Case cases[] = {
        { R"([1,2,3])", { "skipped" } },
        { R"("text")", { "skipped" } },
        { R"({"enabled":false,"skipped":[1,2],"z":{"deep":[1]}})", { "enabled", "skipped", "z" } },
        { R"({"skipped":{"other":"2.0"},"enabled":true})", { "skipped", "enabled" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        writeText ("state.json", c.before);
        skipVersion ("brisvane", "1.5.0");

        const auto state = readBack ("state.json");
        EXPECT_EQ (jsonKeysOf (state), c.keys);
        EXPECT_EQ (state["skipped"]["brisvane"].toString(), "1.5.0");
        EXPECT_TRUE (isJsonObject (state["skipped"]));
    }

    EXPECT_EQ (readBack ("state.json")["skipped"]["other"].toString(), "2.0");
    EXPECT_TRUE ((bool) readBack ("state.json")["enabled"]);
}

TEST_F (UpdateStateFiles, FilesUpToTwoMebibytesAreRead)
{
    const auto file = folder.getChildFile ("feed.json");

    writeText ("feed.json", objectOfSize (2 * 1024 * 1024));
    ASSERT_EQ (file.getSize(), 2 * 1024 * 1024);
    EXPECT_TRUE (isJsonObject (readJsonFile (file)));

    writeText ("feed.json", objectOfSize (2 * 1024 * 1024 + 1));
    EXPECT_TRUE (readJsonFile (file).isVoid());

    // Everything that is not a small regular file reads as no file, without reading it whole.
    const auto huge = folder.getChildFile ("huge.json");
    {
        juce::FileOutputStream out (huge);
        out << "{\"a\":\"";
    }
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 1LL << 32), 0); // sparse 4 GiB
    file.deleteFile();
    ASSERT_EQ (::symlink (huge.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (readJsonFile (file).isVoid());

    const auto pipe = folder.getChildFile ("pipe.json");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (readJsonFile (pipe).isVoid());

    EXPECT_TRUE (readJsonFile (folder).isVoid());
    EXPECT_TRUE (readJsonFile (folder.getChildFile ("missing.json")).isVoid());

    // Deep nesting reads as not JSON instead of exhausting the stack.
    writeText ("feed.json.deep", juce::String::repeatedString ("[", 2 * 1024 * 1024));
    EXPECT_TRUE (readJsonFile (folder.getChildFile ("feed.json.deep")).isVoid());
}

TEST_F (UpdateStateFiles, WritesUtf8WithCrLfLineEnds)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", juce::String::fromUTF8 ("Br\xc3\xafsvane\nline"));
    object->setProperty ("list", juce::Array<juce::var> { 1, 2.5, "x" });
    object->setProperty ("nested", juce::var (new juce::DynamicObject()));
    const juce::var value (object);

    const auto file = folder.getChildFile ("state.json");
    writeJsonFile (file, value);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto raw = bytes.toString();
    const auto* data = static_cast<const unsigned char*> (bytes.getData());

    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_FALSE (data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf);
    EXPECT_TRUE (raw.contains ("\r\n"));

    int bareLineFeeds = 0;

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bareLineFeeds += (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) ? 1 : 0;

    EXPECT_EQ (bareLineFeeds, 0);

    EXPECT_TRUE (juce::JSON::toString (readJsonFile (file), true) == juce::JSON::toString (value, true));

    // No temporary files are left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (UpdateStateFiles, FetchRecordsKeepKeyOrderAndOtherKeys)
{
    const auto feed = juce::JSON::parse (R"({"schema":1,"products":{},"x":[1]})");

    recordFetchAttempt (1000, juce::var());
    EXPECT_EQ (jsonKeysOf (readBack ("feed.json")), juce::StringArray ({ "attemptedAt" }));

    folder.getChildFile ("feed.json").deleteFile();
    recordFetchAttempt (2000, feed);
    auto content = readBack ("feed.json");
    EXPECT_EQ (jsonKeysOf (content), juce::StringArray ({ "attemptedAt", "fetchedAt", "feed" }));
    EXPECT_EQ ((juce::int64) content["fetchedAt"], 2000);
    EXPECT_EQ (juce::JSON::toString (content["feed"], true), juce::JSON::toString (feed, true));

    writeText ("feed.json", R"({"feed":"old","mine":true,"attemptedAt":1})");
    recordFetchAttempt (3000, juce::var());
    content = readBack ("feed.json");
    EXPECT_EQ (jsonKeysOf (content), juce::StringArray ({ "feed", "mine", "attemptedAt" }));
    EXPECT_EQ ((juce::int64) content["attemptedAt"], 3000);
    EXPECT_EQ (content["feed"].toString(), "old");

    recordFetchAttempt (4000, feed);
    EXPECT_EQ (jsonKeysOf (readBack ("feed.json")), juce::StringArray ({ "feed", "mine", "attemptedAt", "fetchedAt" }));

    writeText ("feed.json", "[1,2]");
    recordFetchAttempt (5000, juce::var());
    EXPECT_EQ (jsonKeysOf (readBack ("feed.json")), juce::StringArray ({ "attemptedAt" }));
}

TEST_F (UpdateStateFiles, StoredTimesThatAreNegativeOrOutOfRangeCountAsZero)
{
    EXPECT_EQ (readStoredTime (-5), 0);
    EXPECT_EQ (readStoredTime (std::numeric_limits<juce::int64>::min()), 0);
    EXPECT_EQ (readStoredTime (1e300), 0);
    EXPECT_EQ (readStoredTime ("-77"), 0);
    EXPECT_EQ (readStoredTime (1234), 1234);
}

TEST_F (UpdateStateFiles, FilesAreReadAsTheirTextReadsAndNumbersBeyondRangeCountAsZero)
{
    const auto writeBytes = [this] (const char* name, const void* bytes, size_t size) {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (bytes, size));
    };

    // Text that the framework takes for UTF-8 though it is not well-formed (here an over-long
    // form of a quote): no settings, as for any other unreadable file.
    const char overlong[] = "{\"enabled\":false,\"x\":\"\xc0\xa2}";
    writeBytes ("state.json", overlong, sizeof (overlong) - 1);
    EXPECT_TRUE (readJsonFile (getStateFile()).isVoid());
    EXPECT_TRUE (isUpdateCheckEnabled());

    // Text that is plainly not UTF-8 the framework reads as Windows-1252, as before.
    const char windows1252[] = "{\"enabled\":false,\"x\":\"\xe9\"}";
    writeBytes ("state.json", windows1252, sizeof (windows1252) - 1);
    EXPECT_EQ (readJsonFile (getStateFile())["x"].toString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
    EXPECT_FALSE (isUpdateCheckEnabled());

    // UTF-16 with its byte-order mark reads as before.
    const auto utf16 = juce::String (R"({"enabled":false})");
    juce::MemoryOutputStream bytes;
    bytes.writeByte ((char) 0xff);
    bytes.writeByte ((char) 0xfe);

    for (auto p = utf16.getCharPointer(); ! p.isEmpty(); ++p)
        bytes.writeShort ((short) *p);

    writeBytes ("state.json", bytes.getData(), bytes.getDataSize());
    EXPECT_FALSE (isUpdateCheckEnabled());

    writeText ("feed.json", R"({"fetchedAt":99999999999999999999,"attemptedAt":-9223372036854775808})");
    const auto cache = readFeedFile();
    ASSERT_TRUE (isJsonObject (cache));
    EXPECT_EQ (readStoredTime (cache["fetchedAt"]), 0);
    EXPECT_EQ (readStoredTime (cache["attemptedAt"]), 0);

    // A number beyond the range of a double makes the file damaged: it reads as missing.
    writeText ("feed.json", R"({"fetchedAt":1,"x":1e99999999999})");
    EXPECT_TRUE (readFeedFile().isVoid());
}

//==============================================================================
// A write that fails part-way (here: the process may not write files this large, as on a full
// disk) must leave the previous file as it was, and say that it failed.
static ChildModes::Registration writeUnderSizeLimit ("update-write-under-size-limit", [] (const juce::StringArray& args) {
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit limit { 4096, 4096 };

    if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
        return 3;

    auto* object = new juce::DynamicObject();
    object->setProperty ("big", juce::String::repeatedString ("y", 100000));
    // Not reported as written.
    return writeJsonFile (juce::File (args[0]), juce::var (object)) ? 4 : 0;
});

TEST_F (UpdateStateFiles, FailedWriteLeavesTheOldFile)
{
    const juce::String before = "{\"skipped\":{\"brisvane\":\"1.5.0\"}}";
    writeText ("state.json", before);

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-write-under-size-limit",
                                                  folder.getChildFile ("state.json").getFullPathName() },
                              0));
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    ASSERT_EQ (ChildModes::exitCode (child), 0u);

    EXPECT_EQ (folder.getChildFile ("state.json").loadFileAsString(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary left
}

//==============================================================================
// Two processes working on the same folder at once: each records its own keys, many times, in
// both files. The lock must make every read-modify-write whole.
static ChildModes::Registration hammerStateFiles ("update-hammer-state-files", [] (const juce::StringArray& args) {
    setenv ("VALMORIN_UPDATE_DIR", args[0].toRawUTF8(), 1);
    const auto prefix = args[1];
    const auto count = args[2].getIntValue();
    const juce::File folder (args[0]);

    // Start together: announce readiness, then wait for the go-ahead (bounded).
    folder.getChildFile ("ready-" + prefix).create();
    for (int i = 0; i < 2000 && ! folder.getChildFile ("go").exists(); ++i)
        juce::Thread::sleep (5);

    juce::Random random (prefix.hashCode());

    for (int i = 0; i < count; ++i)
    {
        const auto key = prefix + "-" + juce::String (i);
        skipVersion (key, "1." + juce::String (i));
        modifyFeedFile ([&] (juce::DynamicObject& content) { content.setProperty (juce::Identifier (key), i); });

        if (i % 10 == 0)
            recordFetchAttempt (juce::Time::currentTimeMillis(), juce::var());

        juce::Thread::sleep (random.nextInt (3));
    }

    return 0;
});

// Holds the state lock of the given update folder until told to let go (bounded).
static ChildModes::Registration holdStateLock ("update-hold-state-lock", [] (const juce::StringArray& args) {
    setenv ("VALMORIN_UPDATE_DIR", args[0].toRawUTF8(), 1);
    const juce::File folder (args[0]);

    const ScopedStateLock hold (nullptr, 10000);

    if (! hold.isLocked())
        return 3;

    folder.getChildFile ("held").create();

    for (int i = 0; i < 12000 && ! folder.getChildFile ("release").exists(); ++i)
        juce::Thread::sleep (5);

    return 0;
});

// One test for everything that makes another process hold the lock of one folder.
TEST_F (UpdateStateFiles, LockOrdersProcessesAndNeverWaitsEndlessly)
{
    // Two processes record their own keys in both files, many times, at once: nothing is lost.
    {
        constexpr int count = 150;
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-hammer-state-files",
                                                      folder.getFullPathName(), "child", juce::String (count) },
                                  0));

        const auto ready = folder.getChildFile ("ready-child");
        for (int i = 0; i < 2000 && ! ready.exists(); ++i)
            juce::Thread::sleep (5);

        ASSERT_TRUE (ready.exists());
        folder.getChildFile ("go").create();

        EXPECT_EQ (ChildModes::run ("update-hammer-state-files",
                                    { folder.getFullPathName(), "parent", juce::String (count) }),
                   0);
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        ASSERT_EQ (ChildModes::exitCode (child), 0u);

        const auto state = readJsonFile (folder.getChildFile ("state.json"));
        const auto feed = readJsonFile (folder.getChildFile ("feed.json"));
        ASSERT_TRUE (isJsonObject (state));
        ASSERT_TRUE (isJsonObject (feed));
        int lost = 0;

        for (const juce::String prefix : { "child", "parent" })
        {
            for (int i = 0; i < count; ++i)
            {
                const auto key = juce::Identifier (prefix + "-" + juce::String (i));
                lost += state["skipped"][key].toString() != "1." + juce::String (i) ? 1 : 0;
                lost += (int) feed.getProperty (key, -1) != i ? 1 : 0;
            }
        }

        EXPECT_EQ (lost, 0);
        EXPECT_GT ((juce::int64) feed["attemptedAt"], 0);

        // Only the two files, the lock file and the start-up markers remain: no temporary file
        // was left behind.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 6);
    }

    // A cached feed that is recent, so no check is due once it is read. Should the server still
    // be asked, it would offer another release.
    const auto cachedAt = juce::Time::currentTimeMillis() - 60'000;
    const auto cache = "{\"attemptedAt\":" + juce::String (cachedAt) + ",\"fetchedAt\":" + juce::String (cachedAt)
                       + R"(,"feed":{"schema":1,"products":{"brisvane":{")" + getPlatformKey()
                       + R"(":{"version":"1.5.0","url":"/b.tar.gz"}}}}})";
    const juce::String settings = R"({"enabled":true})";
    writeText ("feed.json", cache);
    writeText ("state.json", settings);

    LoopbackHttpServer server ([] (const auto&) {
        return LoopbackHttpServer::Response::withBody (R"({"schema":1,"products":{"brisvane":{"linux":{"version":"9.0.0","url":"/x"}}}})");
    });
    UpdateSandbox::useFeed (server.url ("/updates.json"));

    // Another process (a hung host, say) takes the lock and does not let go.
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-hold-state-lock",
                                                   folder.getFullPathName() },
                               0));
    for (int i = 0; i < 2000 && ! folder.getChildFile ("held").exists(); ++i)
        juce::Thread::sleep (5);

    ASSERT_TRUE (folder.getChildFile ("held").exists());

    const auto messageThreadAccesses = getMessageThreadFileAccessCount();
    const auto waitsBefore = getStateLockWaitCount();

    {
        // What an editor does when it opens, and the skip button: neither touches the files.
        auto service = Service::getSharedInstance();
        service->checkIfDue();
        service->skipVersion ("brisvane", "2.0.0");
        EXPECT_EQ (getMessageThreadFileAccessCount(), messageThreadAccesses);

        // The worker finds the lock taken and, after its bound, skips the accesses: nothing is
        // read (no cached offer, no check), nothing written.
        ASSERT_TRUE (MessageLoop::pumpUntil ([&] { return service->isIdle(); }, 30000));
        EXPECT_GT (getStateLockWaitCount(), waitsBefore);
        EXPECT_EQ (service->getFeedTime(), 0);
        EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());
        EXPECT_EQ (server.getRequestCount(), 0);

        // Destroyed while its worker waits for the lock: the destructor does not wait for it, and
        // the wait ends.
        const auto waits = getStateLockWaitCount();
        service->checkIfDue();
        ASSERT_TRUE (MessageLoop::pumpUntil ([&] { return getStateLockWaitCount() > waits; }, 30000));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        service.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0); // failure bound only
        EXPECT_TRUE (MessageLoop::pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 30000));
    }

    EXPECT_EQ (folder.getChildFile ("feed.json").loadFileAsString(), cache);
    EXPECT_EQ (folder.getChildFile ("state.json").loadFileAsString(), settings);
    EXPECT_EQ (getMessageThreadFileAccessCount(), messageThreadAccesses);

    folder.getChildFile ("release").create();
    ASSERT_TRUE (holder.waitForProcessToFinish (30000));
    EXPECT_EQ (ChildModes::exitCode (holder), 0u);

    // With the lock free again, the next editor's service reads the cache (no check is due) and
    // records the skip the last one could not.
    auto service = Service::getSharedInstance();
    service->checkIfDue();
    ASSERT_TRUE (MessageLoop::pumpUntil ([&] { return service->isIdle(); }, 30000));
    EXPECT_EQ (service->getFeedTime(), cachedAt);
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid()); // skipped up to 2.0.0
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_EQ (readJsonFile (folder.getChildFile ("state.json"))["skipped"]["brisvane"].toString(), "2.0.0");
    EXPECT_EQ (getMessageThreadFileAccessCount(), messageThreadAccesses);
}
