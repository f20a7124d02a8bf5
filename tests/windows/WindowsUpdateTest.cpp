// What the update service does differently on Windows: the feed entry it reads, where it keeps
// its files, and a whole check through the system's HTTP stack that ends in the editor's pill.

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "update/UpdateFeed.h"
#include "update/UpdateService.h"
#include "update/UpdateState.h"

using namespace vmupdate;
using A = EditorTestAccess;
using EditorTests::pumpUntil;

namespace
{
    // A feed offering a different release for each platform; only the "win" one may be chosen.
    std::string twoPlatformFeed (const juce::String& winVersion)
    {
        return (R"({"schema":1,"products":{"brisvane":{"name":"Brisvane",)"
                R"("linux":{"version":"9.9.9","url":"https://downloads.example/brisvane-linux.tar.gz"},)"
                R"("win":{"version":")"
                + winVersion + R"(","url":"https://downloads.example/brisvane-win.zip"}}}})")
            .toStdString();
    }

    juce::File roamingUpdatesFolder()
    {
        const auto appData = juce::SystemStats::getEnvironmentVariable ("APPDATA", {});
        return appData.isEmpty() ? juce::File() : juce::File (appData).getChildFile ("Valmorin").getChildFile ("Updates");
    }

    // Removes the default folders again if a test made them, so that a run on a real machine
    // leaves the user's application data as it was.
    struct DefaultFolderGuard
    {
        DefaultFolderGuard()
            : updates (roamingUpdatesFolder()),
              hadValmorin (updates.getParentDirectory().exists()),
              hadUpdates (updates.exists())
        {
        }

        ~DefaultFolderGuard()
        {
            if (! hadUpdates && updates.isDirectory() && updates.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                updates.deleteFile();

            if (! hadValmorin && updates.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                updates.getParentDirectory().deleteFile();
        }

        juce::File updates;
        bool hadValmorin, hadUpdates;
    };
} // namespace

TEST (WindowsUpdateFeed, ReadsTheWinEntryAndNothingElse)
{
    EXPECT_EQ (getPlatformKey(), "win");

    const auto both = parseUpdateInfo (juce::JSON::parse (juce::String (twoPlatformFeed ("1.5.0"))), "brisvane", getPlatformKey());
    ASSERT_TRUE (both.isValid());
    EXPECT_EQ (both.version, "1.5.0");
    EXPECT_EQ (both.url, "https://downloads.example/brisvane-win.zip");

    const auto linuxOnly = juce::JSON::parse (
        R"({"schema":1,"products":{"brisvane":{"linux":{"version":"9.9.9","url":"https://downloads.example/x.tar.gz"}}}})");
    EXPECT_FALSE (parseUpdateInfo (linuxOnly, "brisvane", getPlatformKey()).isValid());
}

TEST (WindowsUpdateFolder, DefaultIsValmorinUpdatesInTheRoamingApplicationData)
{
    unsetenv ("VALMORIN_UPDATE_DIR");
    const DefaultFolderGuard guard;
    ASSERT_NE (guard.updates, juce::File()) << "APPDATA is not set";
    EXPECT_TRUE (guard.updates.getParentDirectory().getParentDirectory().getFileName().equalsIgnoreCase ("Roaming"))
        << guard.updates.getFullPathName();

    EXPECT_EQ (getStateDirectory(), guard.updates);
    EXPECT_TRUE (guard.updates.isDirectory());
    EXPECT_EQ (getFeedFile(), guard.updates.getChildFile ("feed.json"));
}

TEST (WindowsUpdateFolder, OverrideMustBeAWindowsAbsolutePath)
{
    const DefaultFolderGuard guard;
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("brisvane-update-folder", {}, false);
    ASSERT_TRUE (root.createDirectory());

    // A path that starts with a backslash lies on the current drive: make that the root's drive.
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (root.setAsCurrentWorkingDirectory());

    const auto full = root.getFullPathName(); // C:\...\brisvane-update-folder
    ASSERT_EQ (full[1], ':');
    const auto withoutDrive = full.substring (2); // \...\brisvane-update-folder
    const auto forward = [] (const juce::String& p) { return p.replaceCharacter ('\\', '/'); };

    struct Case
    {
        juce::String env;
        juce::File expected;
    };
    const Case cases[] = {
        { full + "\\a\\b", root.getChildFile ("a").getChildFile ("b") },
        { "  " + full + "\\c  ", root.getChildFile ("c") },
        { forward (full) + "/d", root.getChildFile ("d") }, // a drive path with forward slashes
        { withoutDrive + "\\e", root.getChildFile ("e") },  // rooted on the current drive
        { forward (withoutDrive) + "/f", guard.updates },   // a leading forward slash is not absolute
        { "relative\\updates", guard.updates },
        { "relative/updates", guard.updates },
        { "   ", guard.updates },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.env);
        setenv ("VALMORIN_UPDATE_DIR", c.env.toRawUTF8(), 1);
        EXPECT_EQ (getStateDirectory(), c.expected);
        EXPECT_TRUE (c.expected.isDirectory()); // created with its parents
    }

    unsetenv ("VALMORIN_UPDATE_DIR");
    previousDirectory.setAsCurrentWorkingDirectory();
    EXPECT_FALSE (root.getChildFile ("relative").exists());
    root.deleteRecursively();
}

// The whole round as a user meets it: the editor opens, the service fetches the feed through the
// system's HTTP stack, caches it in "feed.json", and the pill offers the newer Windows release.
TEST (WindowsUpdateCheck, EditorShowsThePillForANewerWindowsRelease)
{
    LoopbackHttpServer server ([] (const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::withBody (twoPlatformFeed ("1.5.0")); });
    ASSERT_TRUE (server.isListening());
    UpdateSandbox sandbox (server.url ("/updates.json"));

    BrisvaneProcessor processor;
    auto editor = std::make_unique<BrisvaneEditor> (processor);

    ASSERT_TRUE (server.waitForRequests (1, 10000));
    ASSERT_TRUE (pumpUntil ([] { return ! Service::getSharedInstance()->isCheckRunning(); }, 20000));
    EXPECT_EQ (Service::getSharedInstance()->getLastError(), "");

    const auto request = server.getRequests().front();
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.target, "/updates.json");
    EXPECT_EQ (request.headers["Accept"], "application/json");

    const auto cached = readJsonFile (sandbox.folder.getChildFile ("feed.json"));
    EXPECT_GT ((juce::int64) cached["fetchedAt"], 0);
    EXPECT_EQ (cached["feed"]["products"]["brisvane"]["win"]["version"].toString(), "1.5.0");

    auto* pill = A::pill (*editor);
    ASSERT_NE (pill, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return pill->isVisible(); }, 5000));
    EXPECT_TRUE (pill->getTooltip().startsWith ("Brisvane 1.5.0 is available")) << pill->getTooltip();
    EXPECT_GT (pill->getWidth(), 0);
    EXPECT_TRUE (pill->getParentComponent()->getLocalBounds().contains (pill->getBounds()));

    editor.reset();
}
