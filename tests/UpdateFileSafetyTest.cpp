// The update files as users' machines treat them: lock files that are not what they should be,
// folders that cannot be written, settings that do not read, linked files, writers killed
// part-way, and processes that work on the same files at once. Every case works in a scratch
// folder; the shared lock's folder is a scratch folder too.

#include <gtest/gtest.h>

#include "support/ChildModes.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageLoop.h"
#include "support/UpdateFolderTest.h"
#include "support/UpdateSandbox.h"
#include "update/UpdateService.h"
#include "update/UpdateState.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

using namespace vmupdate;
using MessageLoop::pumpUntil;

namespace
{
    // Another user than the one running the tests, for files that are not ours. Only root can
    // make such files, or become that user; as root (as in CI), children run as this user, so
    // that permissions count as on a user's machine.
    struct OtherUser
    {
        uid_t uid = 0;
        gid_t gid = 0;
        bool available = false;
    };

    OtherUser otherUser()
    {
        OtherUser user;

        if (::geteuid() != 0)
            return user;

        if (const auto* entry = ::getpwnam ("nobody"))
        {
            user.uid = entry->pw_uid;
            user.gid = entry->pw_gid;
            user.available = user.uid != 0;
        }

        return user;
    }

    // In a child: becomes the other user when running as root. False when that failed.
    bool becomeOtherUserIfRoot()
    {
        const auto user = otherUser();

        if (! user.available)
            return true;

        return ::setgroups (0, nullptr) == 0 && ::setgid (user.gid) == 0 && ::setuid (user.uid) == 0;
    }

    // Hands a scratch tree to the user the children run as.
    void handTreeToChildren (const juce::File& root)
    {
        const auto user = otherUser();

        if (! user.available)
            return;

        ASSERT_EQ (::chown (root.getFullPathName().toRawUTF8(), user.uid, user.gid), 0);

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            ASSERT_EQ (::lchown (entry.getFile().getFullPathName().toRawUTF8(), user.uid, user.gid), 0);
    }

    juce::String runChild (const juce::StringArray& args, int timeoutMs, juce::uint32& exitCode)
    {
        juce::ChildProcess child;
        juce::StringArray command { ChildModes::executablePath(), "--child" };
        command.addArray (args);

        if (! child.start (command))
        {
            exitCode = 255;
            return "could not start";
        }

        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (timeoutMs);
        exitCode = ChildModes::exitCode (child);
        return output;
    }

    bool isLink (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    // Every name in a folder, links that lead nowhere included.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.add (entry->d_name);

            ::closedir (dir);
        }

        names.sort (false);
        return names;
    }

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    juce::StringArray temporaryFilesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto name = entry.getFile().getFileName();

            if (isTemporaryFileOf (name, "state.json") || isTemporaryFileOf (name, "feed.json")
                || isTemporaryFileOf (name, "pending-skips.json"))
                names.add (name);
        }

        return names;
    }

    /** A test whose update folder is the default one, under a scratch home, and whose shared
        named lock lives in a scratch folder that anyone may write to, as /var/tmp. */
    class DefaultFolderTest : public UpdateFolderTest
    {
    protected:
        void SetUp() override
        {
            UpdateFolderTest::SetUp();
            previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            root = folder.getParentDirectory();
            home = root.getChildFile ("home");
            shared = root.getChildFile ("var-tmp");
            outside = root.getChildFile ("outside");
            ASSERT_TRUE (home.createDirectory());
            ASSERT_TRUE (shared.createDirectory());
            ASSERT_TRUE (outside.createDirectory());
            ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);

            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            unsetenv ("VALMORIN_UPDATE_DIR");
            setSharedLockFolder (shared);
            folder = getStateDirectory();
            ASSERT_EQ (folder, home.getChildFile (".config/Valmorin/Updates"));
        }

        void TearDown() override
        {
            setSharedLockFolder ({});
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            UpdateFolderTest::TearDown();
        }

        juce::File sharedLockFile() const { return shared.getChildFile ("ValmorinUpdatesState"); }

        juce::String previousHome;
        juce::File root, home, shared, outside;
    };

    // What a tree holds, links and folders included, without following any link: each path with
    // its kind, owner, permissions and content (a file's bytes, a link's target).
    std::map<std::string, std::string> snapshotOf (const juce::File& folder, const std::string& prefix = {})
    {
        std::map<std::string, std::string> result;

        for (const auto& name : namesIn (folder))
        {
            const auto file = folder.getChildFile (name);
            const auto path = prefix + name.toStdString();
            struct stat info
            {
            };

            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
                continue;

            auto& entry = result[path];
            entry = std::to_string (info.st_mode) + " " + std::to_string (info.st_uid) + " ";

            if (S_ISLNK (info.st_mode))
            {
                char target[4096] = {};
                const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
                entry += "-> " + std::string (target, (size_t) juce::jmax ((ssize_t) 0, length));
            }
            else if (S_ISDIR (info.st_mode))
            {
                result.merge (snapshotOf (file, path + "/"));
            }
            else
            {
                entry += bytesOf (file);
            }
        }

        return result;
    }

    // The temporary files of any of the update files anywhere in a tree (links not followed).
    juce::StringArray temporaryFilesUnder (const juce::File& folder)
    {
        juce::StringArray found;

        for (const auto& [path, entry] : snapshotOf (folder))
        {
            const auto name = juce::File ("/" + juce::String (path)).getFileName();

            for (const char* target : { "state.json", "feed.json", "pending-skips.json" })
                if (isTemporaryFileOf (name, target))
                    found.add (path);
        }

        return found;
    }

    // Whether no one but this user (or root) could change the folder or any folder above it.
    bool isPrivatePath (const juce::File& folder)
    {
        for (auto f = folder;; f = f.getParentDirectory())
        {
            struct stat info
            {
            };

            if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode)
                || (info.st_uid != ::geteuid() && info.st_uid != 0) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                return false;

            if (f.isRoot())
                return true;
        }
    }

    // Whether anyone may pass through the folder and every folder above it.
    bool isOpenToOthers (const juce::File& folder)
    {
        for (auto f = folder;; f = f.getParentDirectory())
        {
            struct stat info
            {
            };

            if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
                return false;

            if (f.isRoot())
                return true;
        }
    }

    /** A test whose update folder lies in a tree that only this user can change, beside the
        user's private folder, a folder anyone may write to and the user's dotfiles: the shared
        temporary folder cannot hold it, as anyone may write there. The tree is a scratch folder
        beside the test program, made afresh for each case (useFreshTree). */
    class PrivateTreeTest : public UpdateFolderTest
    {
    protected:
        void SetUp() override
        {
            UpdateFolderTest::SetUp();

            // Beside the test program, or else in the home folder (a build in /tmp, say), or, as
            // root, in the system's run-time folder (root's home is closed to the other user).
            const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            juce::Array<juce::File> places { juce::File (ChildModes::executablePath()).getParentDirectory() };

            if (juce::File::isAbsolutePath (home))
                places.add (juce::File (home));

            if (::geteuid() == 0)
                places.add (juce::File ("/run"));

            for (const auto& place : places)
            {
                // As root, the other user's children must reach into it too.
                if (! isPrivatePath (place) || (otherUser().available && ! isOpenToOthers (place)))
                    continue;

                auto pattern = place.getChildFile ("brisvane-update-tree-XXXXXX").getFullPathName().toStdString();
                ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
                scratch = juce::File (pattern);
                ASSERT_EQ (::chmod (scratch.getFullPathName().toRawUTF8(), 0755), 0);
                usable = true;
                break;
            }

            if (! usable)
                GTEST_SKIP() << "no folder for a scratch tree that only this user can change (and, as root, the other user can pass through)";

            useFreshTree();
        }

        void TearDown() override
        {
            // No worker of this test's services may still write when the tree goes.
            pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 10000);

            if (usable)
                scratch.deleteRecursively();

            UpdateFolderTest::TearDown();
        }

        void useFreshTree()
        {
            if (! usable)
                return;

            tree = scratch.getChildFile (juce::String (++trees));
            folder = tree.getChildFile ("updates");
            privateFolder = tree.getChildFile ("private");
            openToAll = tree.getChildFile ("open");

            ASSERT_TRUE (tree.createDirectory());
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (privateFolder.getChildFile ("sub").createDirectory());
            ASSERT_TRUE (openToAll.createDirectory());
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
            ASSERT_EQ (::chmod (privateFolder.getFullPathName().toRawUTF8(), 0700), 0);
            ASSERT_EQ (::chmod (openToAll.getFullPathName().toRawUTF8(), 0777), 0);
            ASSERT_TRUE (privateFolder.getChildFile ("precious").replaceWithText ("[1, 2, 3]"));
            ASSERT_TRUE (privateFolder.getChildFile ("state.json").replaceWithText (R"({"private":true})"));
            ASSERT_TRUE (privateFolder.getChildFile ("sub/state.json").replaceWithText (R"({"sub":true})"));
            setenv ("VALMORIN_UPDATE_DIR", folder.getFullPathName().toRawUTF8(), 1);
        }

        juce::File scratch, tree, privateFolder, openToAll;
        bool usable = false;
        int trees = 0;
    };
} // namespace

//==============================================================================
// Holds the shared named lock as another program following that name does (the framework's
// fcntl lock), until told to let go (bounded).
static ChildModes::Registration holdSharedLock ("update-hold-shared-lock", [] (const juce::StringArray& args) {
    const juce::File file (args[0]);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR);
    struct flock fl
    {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;

    if (fd < 0 || ::fcntl (fd, F_SETLK, &fl) != 0)
        return 3;

    file.getSiblingFile ("held").create();

    for (int i = 0; i < 6000 && ! file.getSiblingFile ("release").exists(); ++i)
        juce::Thread::sleep (5);

    ::close (fd);
    return 0;
});

TEST_F (UpdateFolderTest, LockIsNeverHeldThroughAFileItCannotUse)
{
    // The normal case: a lock file of this user's, for this user alone.
    {
        const ScopedStateLock hold;
        ASSERT_TRUE (hold.isLocked());
        EXPECT_FALSE (hold.holdsSharedLock()); // not the default folder
    }

    struct stat info
    {
    };
    ASSERT_EQ (::lstat (getLockFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (info.st_uid, ::geteuid());

    const auto outside = folder.getParentDirectory().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto victim = outside.getChildFile ("victim");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    const auto nowhere = outside.getChildFile ("nowhere");

    struct Case
    {
        const char* label;
        std::function<bool (const juce::File&)> plant;
    };
    const Case cases[] = {
        { "a link to a file elsewhere", [&] (const juce::File& f) { return ::symlink (victim.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; } },
        { "a link to nothing", [&] (const juce::File& f) { return ::symlink (nowhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; } },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
        { "a named pipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "another user's file", [] (const juce::File& f) {
             const auto user = otherUser();
             return user.available && f.create().wasOk() && ::chmod (f.getFullPathName().toRawUTF8(), 0666) == 0
                    && ::chown (f.getFullPathName().toRawUTF8(), user.uid, user.gid) == 0;
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        useFreshFolder();

        if (! c.plant (getLockFile()))
        {
            ASSERT_STREQ (c.label, "another user's file");
            std::cout << "[ SKIPPED  ] another user's lock file: needs root to make one\n";
            continue;
        }

        {
            const ScopedStateLock hold (nullptr, 200);
            EXPECT_FALSE (hold.isLocked());
            EXPECT_TRUE (hold.isUnusable());
        }

        EXPECT_EQ (skipVersion ("brisvane", "1.5.0"), WriteResult::lockUnusable);
        EXPECT_EQ (recordFetchAttempt (1000, {}), WriteResult::lockUnusable);
        EXPECT_FALSE (getStateFile().exists());
        EXPECT_FALSE (getFeedFile().exists());
        EXPECT_EQ (victim.loadFileAsString(), "precious");
        EXPECT_FALSE (nowhere.exists());
    }
}

TEST_F (DefaultFolderTest, SharedNamedLockIsTakenOnlyWhereItCanReallyBeHad)
{
    // Nothing at the shared name: made for this user alone, and held beside the folder's lock.
    {
        const ScopedStateLock hold;
        ASSERT_TRUE (hold.isLocked());
        EXPECT_TRUE (hold.holdsSharedLock());
    }

    struct stat info
    {
    };
    ASSERT_EQ (::lstat (sharedLockFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // Another program that follows the shared name holds it: the files wait for it.
    {
        juce::ChildProcess other;
        ASSERT_TRUE (other.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-hold-shared-lock",
                                                      sharedLockFile().getFullPathName() },
                                  0));
        ASSERT_TRUE (pumpUntil ([&] { return shared.getChildFile ("held").exists(); }, 10000));

        {
            const ScopedStateLock hold (nullptr, 200);
            EXPECT_FALSE (hold.isLocked());
            EXPECT_FALSE (hold.isUnusable()); // busy, not broken
        }

        EXPECT_EQ (skipVersion ("brisvane", "1.5.0"), WriteResult::lockBusy);
        EXPECT_FALSE (getStateFile().exists());

        shared.getChildFile ("release").create();
        ASSERT_TRUE (other.waitForProcessToFinish (30000));
        EXPECT_EQ (ChildModes::exitCode (other), 0u);
        EXPECT_EQ (skipVersion ("brisvane", "1.5.0"), WriteResult::written);
    }

    // What cannot really be had is not taken; the folder's own lock still is, and nothing is made
    // through a link at the shared name.
    const auto nowhere = outside.getChildFile ("nowhere");

    struct Case
    {
        const char* label;
        std::function<bool (const juce::File&)> plant;
    };
    const Case cases[] = {
        { "a link planted at the shared name", [&] (const juce::File& f) { return ::symlink (nowhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; } },
        { "another user's file at the shared name", [] (const juce::File& f) {
             const auto user = otherUser();
             return user.available && f.create().wasOk() && ::chmod (f.getFullPathName().toRawUTF8(), 0666) == 0
                    && ::chown (f.getFullPathName().toRawUTF8(), user.uid, user.gid) == 0;
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        sharedLockFile().deleteFile();

        if (! c.plant (sharedLockFile()))
        {
            std::cout << "[ SKIPPED  ] " << c.label << ": needs root to make one\n";
            continue;
        }

        {
            const ScopedStateLock hold;
            EXPECT_TRUE (hold.isLocked());
            EXPECT_FALSE (hold.holdsSharedLock());
        }

        EXPECT_EQ (skipVersion ("brisvane", "1.6.0"), WriteResult::written);
        EXPECT_FALSE (nowhere.exists());
    }

    // Any other folder is not shared with other programs: only its own lock counts.
    setenv ("VALMORIN_UPDATE_DIR", root.getChildFile ("elsewhere").getFullPathName().toRawUTF8(), 1);
    sharedLockFile().deleteFile();
    {
        const ScopedStateLock hold;
        EXPECT_TRUE (hold.isLocked());
        EXPECT_FALSE (hold.holdsSharedLock());
    }
    EXPECT_FALSE (sharedLockFile().exists());
}

//==============================================================================
// Skips versions of its own products in the default folder for a while, as a host would.
static ChildModes::Registration skipAlongside ("update-skip-alongside", [] (const juce::StringArray& args) {
    if (! becomeOtherUserIfRoot())
        return 4;

    setenv ("HOME", args[0].toRawUTF8(), 1);
    unsetenv ("VALMORIN_UPDATE_DIR");
    setSharedLockFolder (juce::File (args[1]));
    const auto prefix = args[2];
    const auto count = args[3].getIntValue();
    const juce::File markers (args[4]);

    markers.getChildFile ("ready-" + prefix).create();
    for (int i = 0; i < 2000 && ! markers.getChildFile ("go").exists(); ++i)
        juce::Thread::sleep (5);

    for (int i = 0; i < count; ++i)
    {
        const auto result = skipVersion (prefix + "-" + juce::String (i), "1." + juce::String (i), nullptr);

        if (result != WriteResult::written)
        {
            std::cout << prefix << ": skip " << i << " gave " << (int) result << std::endl;
            return 5;
        }
    }

    return 0;
});

TEST_F (DefaultFolderTest, ThreeProcessesLoseNoSkipWhateverLiesAtTheSharedName)
{
    // 480 skips stay within what a settings file may hold (512 products).
    constexpr int processes = 3, count = 160;
    const auto nowhere = outside.getChildFile ("nowhere");
    const auto markers = root.getChildFile ("markers");
    ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0755), 0);

    struct Round
    {
        const char* label;
        std::function<void (const juce::File&)> plant;
    };
    const Round rounds[] = {
        { "nothing at the shared name", [] (const juce::File&) {} },
        { "a link planted at the shared name", [&] (const juce::File& f) { ::symlink (nowhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()); } },
        // As root, the children run as another user, and this is a file the host left behind when
        // it once ran as root; otherwise it is the test's own, made read-only.
        { "root's file, left 0644, at the shared name", [] (const juce::File& f) { f.create(); ::chmod (f.getFullPathName().toRawUTF8(), 0644); } },
    };

    int totalSkips = 0, totalLost = 0;

    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round.label);
        home.deleteRecursively();
        home.createDirectory();
        markers.deleteRecursively();
        markers.createDirectory();
        sharedLockFile().deleteFile();
        round.plant (sharedLockFile());
        handTreeToChildren (home);
        handTreeToChildren (markers);

        std::vector<std::unique_ptr<juce::ChildProcess>> children;

        for (int p = 0; p < processes; ++p)
        {
            children.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (children.back()->start (juce::StringArray { ChildModes::executablePath(), "--child", "update-skip-alongside",
                                                                     home.getFullPathName(), shared.getFullPathName(), "p" + juce::String (p),
                                                                     juce::String (count), markers.getFullPathName() }));
        }

        ASSERT_TRUE (pumpUntil ([&] { return markers.getNumberOfChildFiles (juce::File::findFiles, "ready-*") == processes; }, 20000));
        markers.getChildFile ("go").create();

        for (auto& child : children)
        {
            const auto output = child->readAllProcessOutput();
            ASSERT_TRUE (child->waitForProcessToFinish (120000));
            EXPECT_EQ (ChildModes::exitCode (*child), 0u) << output;
        }

        const auto state = readJsonFile (home.getChildFile (".config/Valmorin/Updates/state.json"));
        ASSERT_TRUE (isJsonObject (state));
        int lost = 0;

        for (int p = 0; p < processes; ++p)
            for (int i = 0; i < count; ++i)
                lost += state["skipped"][juce::Identifier ("p" + juce::String (p) + "-" + juce::String (i))].toString() != "1." + juce::String (i) ? 1 : 0;

        EXPECT_EQ (lost, 0);
        totalSkips += processes * count;
        totalLost += lost;

        // Nothing was made outside the update folder, and no temporary file was left in it.
        EXPECT_FALSE (nowhere.exists());
        EXPECT_EQ (namesIn (shared), juce::StringArray ({ "ValmorinUpdatesState" }));
        EXPECT_TRUE (temporaryFilesIn (home.getChildFile (".config/Valmorin/Updates")).isEmpty());
    }

    std::cout << "[ FIGURE   ] " << totalSkips << " skips by " << processes << " processes in " << std::size (rounds)
              << " rounds" << (otherUser().available ? " (children as another user)" : "") << ": " << totalLost << " lost\n";
}

//==============================================================================
// Makes the first skip in a fresh home as soon as told to, as hosts started together would.
static ChildModes::Registration firstSkip ("update-first-skip", [] (const juce::StringArray& args) {
    if (! becomeOtherUserIfRoot())
        return 4;

    setenv ("HOME", args[0].toRawUTF8(), 1);
    unsetenv ("VALMORIN_UPDATE_DIR");
    setSharedLockFolder (juce::File (args[1]));
    const juce::File markers (args[3]);
    const auto go = markers.getChildFile ("go").getFullPathName();

    markers.getChildFile ("ready-" + args[2]).create();

    // All start within moments of one another: no sleep between looks.
    struct stat info
    {
    };
    const auto end = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    while (::stat (go.toRawUTF8(), &info) != 0 && juce::Time::getMillisecondCounterHiRes() < end)
        ::sched_yield();

    const auto result = skipVersion (args[2], "1.0", nullptr);

    if (result != WriteResult::written)
    {
        std::cout << args[2] << ": first skip gave " << (int) result << std::endl;
        return 5;
    }

    return 0;
});

TEST_F (DefaultFolderTest, ProcessesStartingTogetherInAFreshHomeAllWriteTheirFirstSkip)
{
    constexpr int processes = 6, rounds = 8;
    const auto markers = root.getChildFile ("markers");
    const auto updates = home.getChildFile (".config/Valmorin/Updates");
    ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0755), 0);
    int failed = 0;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        home.deleteRecursively();
        home.createDirectory();
        markers.deleteRecursively();
        markers.createDirectory();
        sharedLockFile().deleteFile();
        handTreeToChildren (home);
        handTreeToChildren (markers);

        std::vector<std::unique_ptr<juce::ChildProcess>> children;

        for (int p = 0; p < processes; ++p)
        {
            children.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (children.back()->start (juce::StringArray { ChildModes::executablePath(), "--child", "update-first-skip",
                                                                     home.getFullPathName(), shared.getFullPathName(), "p" + juce::String (p),
                                                                     markers.getFullPathName() }));
        }

        ASSERT_TRUE (pumpUntil ([&] { return markers.getNumberOfChildFiles (juce::File::findFiles, "ready-*") == processes; }, 30000));
        markers.getChildFile ("go").create();

        for (auto& child : children)
        {
            const auto output = child->readAllProcessOutput();
            ASSERT_TRUE (child->waitForProcessToFinish (60000));
            EXPECT_EQ (ChildModes::exitCode (*child), 0u) << output;
            failed += ChildModes::exitCode (*child) == 0 ? 0 : 1;
        }

        const auto state = readJsonFile (updates.getChildFile ("state.json"));

        for (int p = 0; p < processes; ++p)
            EXPECT_EQ (state["skipped"][juce::Identifier ("p" + juce::String (p))].toString(), "1.0");

        EXPECT_TRUE (temporaryFilesIn (updates).isEmpty());
    }

    std::cout << "[ FIGURE   ] " << rounds * processes << " first skips in " << rounds << " fresh homes: " << failed << " not written\n";
}

//==============================================================================
// A service in a folder that cannot be written for a while, in a process of an ordinary user
// (root writes anywhere). Prints what went wrong and returns its step.
static ChildModes::Registration readOnlyFolder ("update-read-only-folder", [] (const juce::StringArray& args) {
    if (! becomeOtherUserIfRoot())
        return 2;

    const juce::File folder (args[0]);
    setenv ("VALMORIN_UPDATE_DIR", folder.getFullPathName().toRawUTF8(), 1);
    const auto folderPath = folder.getFullPathName();
    const auto* path = folderPath.toRawUTF8();
    const auto state = folder.getChildFile ("state.json");
    const auto before = state.loadFileAsString();

    struct StatusListener : Service::Listener
    {
        void updateCheckFinished() override {}
        void updateFilesStatusChanged() override { ++changes; }
        int changes = 0;
    } listener;

    const auto fail = [] (int step, const juce::String& what) {
        std::cout << "step " << step << ": " << what << std::endl;
        return step;
    };
    const auto idle = [] (Service& s) { return pumpUntil ([&] { return s.isIdle(); }, 30000); };

    auto service = Service::getSharedInstance();
    service->addListener (&listener);
    service->checkIfDue();

    if (! idle (*service))
        return fail (3, "first pass did not end");

    // Read-only: the skip is not reported as recorded, stays hidden, and the service says so.
    ::chmod (path, 0500);
    service->skipVersion ("brisvane", "1.5.0");

    if (! idle (*service))
        return fail (4, "skip did not end");

    if (service->getFilesError() != "The update files could not be written." || listener.changes != 1)
        return fail (5, "error: '" + service->getFilesError() + "', changes " + juce::String (listener.changes));

    if (state.loadFileAsString() != before)
        return fail (6, "state.json changed in a read-only folder");

    // Writable again: the next request writes it, and the error goes.
    ::chmod (path, 0700);
    service->checkIfDue();

    if (! idle (*service) || readJsonFile (state)["skipped"]["brisvane"].toString() != "1.5.0"
        || readJsonFile (state)["skipped"]["other"].toString() != "2.0")
        return fail (7, "not written once writable: " + state.loadFileAsString());

    if (service->getFilesError().isNotEmpty() || listener.changes != 2)
        return fail (8, "error not cleared: '" + service->getFilesError() + "'");

    // A skip that could not be written when its editor closed is written by the next one.
    ::chmod (path, 0500);
    service->skipVersion ("brisvane", "1.6.0");

    if (! idle (*service) || service->getFilesError().isEmpty())
        return fail (9, "second skip was not refused");

    service->removeListener (&listener);
    service.reset();
    ::chmod (path, 0700);
    service = Service::getSharedInstance();
    service->checkIfDue();

    if (! idle (*service) || readJsonFile (state)["skipped"]["brisvane"].toString() != "1.6.0")
        return fail (10, "not written by the next service: " + state.loadFileAsString());

    // The first service's worker, handed over when it went, may still be writing the skip it kept
    // (its temporary file is there until its rename); a file left behind stays.
    if (! pumpUntil ([&] { return temporaryFilesIn (folder).isEmpty(); }, 10000))
        return fail (11, "temporary files left");

    return 0;
});

TEST_F (UpdateFolderTest, SkipMadeWhileTheFolderIsReadOnlyIsWrittenOnceItIsWritable)
{
    writeText ("state.json", R"({"skipped":{"other":"2.0"}})");
    ASSERT_EQ (::chmod (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0755), 0);
    handTreeToChildren (folder);

    juce::uint32 exitCode = 0;
    const auto output = runChild ({ "update-read-only-folder", folder.getFullPathName() }, 120000, exitCode);
    EXPECT_EQ (exitCode, 0u) << output;
}

// A folder that cannot be made (a file stands where it should be): the lock cannot be had, so
// nothing is done, the skip stays hidden, and the service says so until the folder can be made.
TEST_F (UpdateFolderTest, SkipWaitsWhileAFileStandsWhereTheFolderShouldBe)
{
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    setenv ("VALMORIN_UPDATE_DIR", blocked.getChildFile ("updates").getFullPathName().toRawUTF8(), 1);

    auto service = Service::getSharedInstance();
    service->checkIfDue();
    service->skipVersion ("brisvane", "1.5.0");
    ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
    EXPECT_TRUE (service->getFilesError().contains ("lock")) << service->getFilesError();

    ASSERT_TRUE (blocked.deleteFile());
    service->checkIfDue();
    ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
    EXPECT_EQ (readJsonFile (blocked.getChildFile ("updates/state.json"))["skipped"]["brisvane"].toString(), "1.5.0");
    EXPECT_EQ (service->getFilesError(), "");
}

//==============================================================================
TEST_F (UpdateFolderTest, SettingsThatDoNotReadAreLeftByteForByteAndHonouredOnceMended)
{
    const auto oversized = R"({"enabled":false,"pad":")" + std::string (2 * 1024 * 1024, 'x') + "\"}";

    struct Case
    {
        const char* label;
        std::string text; // empty: a folder stands at the name
    };
    const Case cases[] = {
        { "a trailing comma", "{\r\n  \"enabled\": false,\r\n  \"skipped\": { \"brisvane\": \"1.4.5\" },\r\n}\r\n" },
        { "over the size limit", oversized },
        { "not JSON at all", "enabled = false\n" },
        { "a folder", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        useFreshFolder();
        const auto state = folder.getChildFile ("state.json");

        if (c.text.empty())
        {
            ASSERT_TRUE (state.createDirectory());
        }
        else
        {
            ASSERT_TRUE (state.replaceWithData (c.text.data(), c.text.size()));
        }

        const auto before = bytesOf (state);

        LoopbackHttpServer server ([] (const auto&) {
            return LoopbackHttpServer::Response::withBody (
                (R"({"schema":1,"products":{"brisvane":{")" + getPlatformKey() + R"(":{"version":"1.5.0","url":"/b"}}}})").toStdString());
        });
        UpdateSandbox::useFeed (server.url ("/updates.json"));

        // The defaults hold while it cannot be read: the check runs, and the offer is made.
        auto service = Service::getSharedInstance();
        service->checkIfDue();
        ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
        EXPECT_EQ (server.getRequestCount(), 1);
        EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");
        EXPECT_TRUE (service->getFilesError().startsWith ("state.json")) << service->getFilesError();

        // A skip is kept, not written over the file.
        service->skipVersion ("brisvane", "1.5.0");
        ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
        EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());
        EXPECT_EQ (skipVersion ("other", "3.0"), WriteResult::fileUnreadable);
        EXPECT_TRUE (bytesOf (state) == before);
        EXPECT_EQ (c.text.empty(), state.isDirectory());

        // The user mends it: what it says holds, and the skip made meanwhile joins it.
        if (c.text.empty())
        {
            ASSERT_TRUE (state.deleteRecursively());
        }

        ASSERT_TRUE (state.replaceWithText (R"({"enabled":false,"skipped":{"older":"2.0"}})"));
        service->checkIfDue();
        ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));

        const auto mended = readJsonFile (state);
        EXPECT_EQ (jsonKeysOf (mended), juce::StringArray ({ "enabled", "skipped" }));
        EXPECT_FALSE ((bool) mended["enabled"]);
        EXPECT_EQ (mended["skipped"]["older"].toString(), "2.0");
        EXPECT_EQ (mended["skipped"]["brisvane"].toString(), "1.5.0");
        EXPECT_EQ (service->getFilesError(), "");
        EXPECT_EQ (server.getRequestCount(), 1);
    }
}

//==============================================================================
TEST_F (PrivateTreeTest, LinkedFilesAreWrittenThroughAndTheLinksStay)
{
    if (! usable)
        return;

    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
    const auto dotfiles = folder.getParentDirectory().getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto stateTarget = dotfiles.getChildFile ("state.json");
    const auto feedTarget = dotfiles.getChildFile ("feed.json");
    ASSERT_TRUE (stateTarget.replaceWithText (R"({"enabled":false})"));
    ASSERT_TRUE (feedTarget.replaceWithText (R"({"mine":1})"));
    ASSERT_EQ (::chmod (stateTarget.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (::symlink ("../dotfiles/state.json", getStateFile().getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (feedTarget.getFullPathName().toRawUTF8(), getFeedFile().getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (skipVersion ("brisvane", "1.5.0"), WriteResult::written);
    EXPECT_EQ (recordFetchAttempt (1234, {}), WriteResult::written);

    EXPECT_TRUE (isLink (getStateFile()));
    EXPECT_TRUE (isLink (getFeedFile()));
    EXPECT_FALSE ((bool) readJsonFile (stateTarget)["enabled"]);
    EXPECT_EQ (readJsonFile (stateTarget)["skipped"]["brisvane"].toString(), "1.5.0");
    EXPECT_EQ (jsonKeysOf (readJsonFile (feedTarget)), juce::StringArray ({ "mine", "attemptedAt" }));
    EXPECT_TRUE (isVersionSkipped ("brisvane", "1.5.0"));

    struct stat info
    {
    };
    ASSERT_EQ (::stat (stateTarget.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0640u); // the file keeps its permissions

    // A new file gets what the process's umask allows, as any file the host writes.
    const auto previousMask = ::umask (027);
    const auto fresh = folder.getChildFile ("fresh.json");
    EXPECT_TRUE (writeJsonFile (fresh, juce::var (new juce::DynamicObject())));
    ::umask (previousMask);
    ASSERT_EQ (::stat (fresh.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0640u);
    fresh.deleteFile();
    EXPECT_TRUE (temporaryFilesIn (dotfiles).isEmpty());
    EXPECT_TRUE (temporaryFilesIn (folder).isEmpty());

    // A link that someone else could have put there is not followed: the write is refused.
    const auto before = bytesOf (stateTarget);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (skipVersion ("brisvane", "1.6.0"), WriteResult::writeFailed);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
    EXPECT_TRUE (bytesOf (stateTarget) == before);
    EXPECT_TRUE (isLink (getStateFile()));

    if (const auto user = otherUser(); user.available)
    {
        ASSERT_EQ (::lchown (getStateFile().getFullPathName().toRawUTF8(), user.uid, user.gid), 0);
        EXPECT_EQ (skipVersion ("brisvane", "1.6.0"), WriteResult::writeFailed);
        EXPECT_TRUE (bytesOf (stateTarget) == before);
    }
    else
    {
        std::cout << "[ SKIPPED  ] another user's link: needs root to make one\n";
    }
}

//==============================================================================
// Another user's hand in the tree (this process's own when not root): puts a link of its own at
// a name, over what lies there.
static ChildModes::Registration plantLink ("update-plant-link", [] (const juce::StringArray& args) {
    if (! becomeOtherUserIfRoot())
        return 4;

    const auto target = args[0], path = args[1], fresh = args[1] + ".new";
    return ::symlink (target.toRawUTF8(), fresh.toRawUTF8()) == 0 && ::rename (fresh.toRawUTF8(), path.toRawUTF8()) == 0 ? 0 : 3;
});

TEST_F (PrivateTreeTest, LinksAreFollowedOnlyAlongAPathNoOneElseCanChange)
{
    if (! usable)
        return;

    const auto user = otherUser();

    // Made as another user would; without root, this process plants them itself (then only the
    // folder that anyone may write to tells them apart from the user's own).
    const auto plant = [] (const juce::String& target, const juce::File& at) {
        juce::uint32 exitCode = 0;
        const auto output = runChild ({ "update-plant-link", target, at.getFullPathName() }, 30000, exitCode);
        EXPECT_EQ (exitCode, 0u) << output;
    };
    const auto link = [] (const juce::String& target, const juce::File& at) {
        ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    };
    const auto giveToOtherUser = [&user] (const juce::File& f) {
        ASSERT_EQ (::lchown (f.getFullPathName().toRawUTF8(), user.uid, user.gid), 0);
    };

    struct Case
    {
        const char* label;
        bool needsOtherUser;
        std::function<void()> plant;
        const char* writtenFile; // the only file of the tree that changes, with the skip in it
        const char* error = "The update files could not be written.";
    };
    const Case cases[] = {
        { "another user's link in place of the file that the user's link leads to, in a folder anyone may write to", false, [&] {
             ASSERT_TRUE (openToAll.getChildFile ("state.json").replaceWithText (R"({"x":1})"));
             link (openToAll.getChildFile ("state.json").getFullPathName(), getStateFile());
             plant (privateFolder.getChildFile ("precious").getFullPathName(), openToAll.getChildFile ("state.json"));
         },
          nullptr },
        { "another user's link as a folder in the path", false, [&] {
             link (openToAll.getChildFile ("sub/state.json").getFullPathName(), getStateFile());
             plant (privateFolder.getChildFile ("sub").getFullPathName(), openToAll.getChildFile ("sub"));
         },
          nullptr },
        { "the user's own link through a folder anyone may write to", false, [&] {
             ASSERT_TRUE (openToAll.getChildFile ("mine").createDirectory());
             ASSERT_TRUE (openToAll.getChildFile ("mine/state.json").replaceWithText ("{}"));
             link ("../open/mine/state.json", getStateFile());
         },
          nullptr },
        { "a link through a shared folder such as /tmp (sticky)", false, [&] {
             const auto sticky = tree.getChildFile ("sticky");
             ASSERT_TRUE (sticky.getChildFile ("mine").createDirectory());
             ASSERT_EQ (::chmod (sticky.getFullPathName().toRawUTF8(), 01777), 0);
             ASSERT_TRUE (sticky.getChildFile ("mine/state.json").replaceWithText ("{}"));
             link (sticky.getChildFile ("mine/state.json").getFullPathName(), getStateFile());
         },
          nullptr },
        { "a folder of the path that is another user's", true, [&] {
             const auto theirs = tree.getChildFile ("theirs");
             ASSERT_TRUE (theirs.createDirectory());
             ASSERT_TRUE (theirs.getChildFile ("state.json").replaceWithText ("{}"));
             giveToOtherUser (theirs);
             giveToOtherUser (theirs.getChildFile ("state.json"));
             link ("../theirs/state.json", getStateFile());
         },
          nullptr },
        { "another user's link further along the chain", true, [&] {
             const auto dotlinks = tree.getChildFile ("dotlinks");
             ASSERT_TRUE (dotlinks.createDirectory());
             link (privateFolder.getChildFile ("state.json").getFullPathName(), dotlinks.getChildFile ("next"));
             giveToOtherUser (dotlinks.getChildFile ("next"));
             link ("../dotlinks/next", getStateFile());
         },
          nullptr },
        { "state.json itself another user's link", true, [&] {
             link (privateFolder.getChildFile ("state.json").getFullPathName(), getStateFile());
             giveToOtherUser (getStateFile());
         },
          nullptr },
        { "a link that leads nowhere", false, [&] { link ("../dotfiles/missing.json", getStateFile()); }, nullptr },
        { "links that lead round in a loop", false, [&] {
             link ("loop-b", folder.getChildFile ("loop-a"));
             link ("loop-a", folder.getChildFile ("loop-b"));
             link ("loop-a", getStateFile());
         },
          // That reads as a file that cannot be read: the skip waits beside it.
          "updates/pending-skips.json", "state.json could not be read, so it is left as it is." },
        { "the user's own links and linked folder, where no one else can write", false, [&] {
             const auto dotfiles = tree.getChildFile ("dotfiles");
             const auto dotlinks = tree.getChildFile ("dotlinks");
             ASSERT_TRUE (dotfiles.createDirectory());
             ASSERT_TRUE (dotlinks.createDirectory());
             ASSERT_TRUE (dotfiles.getChildFile ("state.json").replaceWithText (R"({"enabled":false})"));
             link ("../dotfiles", dotlinks.getChildFile ("cfg"));
             link (dotlinks.getChildFile ("cfg/./state.json").getFullPathName(), folder.getChildFile ("middle"));
             link ("middle", getStateFile());
         },
          "dotfiles/state.json", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        if (c.needsOtherUser && ! user.available)
        {
            std::cout << "[ SKIPPED  ] " << c.label << ": needs root to make it\n";
            continue;
        }

        useFreshTree();
        c.plant();

        {
            const ScopedStateLock makesTheLockFile;
        }

        const auto before = snapshotOf (tree);
        auto service = Service::getSharedInstance();
        service->skipVersion ("probe", "2.0.0");
        ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
        EXPECT_EQ (service->getFilesError(), c.error);

        // Looked at once the service has gone and its worker has ended (it tries once more).
        service.reset();
        ASSERT_TRUE (pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 10000));
        auto after = snapshotOf (tree);
        EXPECT_TRUE (temporaryFilesUnder (tree).isEmpty()) << temporaryFilesUnder (tree).joinIntoString (" ");

        if (c.writtenFile == nullptr)
        {
            EXPECT_TRUE (after == before);
        }
        else
        {
            EXPECT_EQ (readJsonFile (tree.getChildFile (c.writtenFile))["skipped"]["probe"].toString(), "2.0.0");

            // The written file is the only change.
            auto expected = before;
            after.erase (c.writtenFile);
            expected.erase (c.writtenFile);
            EXPECT_TRUE (after == expected);
        }

        EXPECT_EQ (privateFolder.getChildFile ("precious").loadFileAsString(), "[1, 2, 3]");
    }
}

// Another user (this process's own when not root) swaps two names in a folder anyone may write to,
// again and again, until told to stop (bounded by the given seconds).
static ChildModes::Registration swapLoop ("update-swap-loop", [] (const juce::StringArray& args) {
    if (! becomeOtherUserIfRoot())
        return 4;

    const auto a = args[0], b = args[1];
    const juce::File stop (args[2]);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * args[3].getDoubleValue() + 30000.0;
    int swaps = 0;

    stop.getSiblingFile ("swapping").create();

    while (! stop.exists() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (::renameat2 (AT_FDCWD, a.toRawUTF8(), AT_FDCWD, b.toRawUTF8(), RENAME_EXCHANGE) != 0)
            return 3;

        ++swaps;
    }

    std::cout << swaps << std::endl;
    return 0;
});

TEST_F (PrivateTreeTest, NothingSwappedInWhileAWriteRunsIsWrittenThrough)
{
    if (! usable)
        return;

    // Set BRISVANE_SWAP_SECONDS for a longer run by hand.
    const auto seconds = juce::jlimit (0.5, 600.0, juce::SystemStats::getEnvironmentVariable ("BRISVANE_SWAP_SECONDS", "1.5").getDoubleValue());

    struct Case
    {
        const char* label;
        const char* swapped;  // in the folder anyone may write to, swapped with the other user's link
        const char* linkedTo; // where that link leads, in the private folder
        const char* stateLink;
    };
    const Case cases[] = {
        { "the file the user's link leads to", "state.json", "precious", "state.json" },
        { "a folder of the path", "sub", "", "sub/state.json" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        useFreshTree();
        const auto swapped = openToAll.getChildFile (c.swapped);

        if (juce::String (c.swapped) == "sub")
            ASSERT_TRUE (swapped.createDirectory() && swapped.getChildFile ("state.json").replaceWithText ("{}"));
        else
            ASSERT_TRUE (swapped.replaceWithText ("{}"));

        ASSERT_EQ (::symlink (openToAll.getChildFile (c.stateLink).getFullPathName().toRawUTF8(), getStateFile().getFullPathName().toRawUTF8()), 0);
        const auto theirs = openToAll.getChildFile ("theirs");
        juce::uint32 exitCode = 0;
        runChild ({ "update-plant-link", privateFolder.getChildFile (c.linkedTo).getFullPathName(), theirs.getFullPathName() }, 30000, exitCode);
        ASSERT_EQ (exitCode, 0u);

        const auto privateBefore = snapshotOf (privateFolder);
        const auto stop = openToAll.getChildFile ("stop");

        juce::ChildProcess swapper;
        ASSERT_TRUE (swapper.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-swap-loop", swapped.getFullPathName(),
                                                        theirs.getFullPathName(), stop.getFullPathName(), juce::String (seconds) }));
        ASSERT_TRUE (pumpUntil ([&] { return openToAll.getChildFile ("swapping").exists(); }, 20000));

        auto service = Service::getSharedInstance();
        const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
        int skips = 0, written = 0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            service->skipVersion ("probe", "2.0." + juce::String (++skips));
            ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
            written += service->getFilesError().isEmpty() ? 1 : 0;
        }

        stop.create();
        const auto output = swapper.readAllProcessOutput();
        ASSERT_TRUE (swapper.waitForProcessToFinish (30000));
        EXPECT_EQ (ChildModes::exitCode (swapper), 0u) << output;

        service.reset();
        ASSERT_TRUE (pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 10000));

        EXPECT_EQ (written, 0);
        EXPECT_TRUE (snapshotOf (privateFolder) == privateBefore);
        EXPECT_TRUE (temporaryFilesUnder (tree).isEmpty()) << temporaryFilesUnder (tree).joinIntoString (" ");
        std::cout << "[ FIGURE   ] " << c.label << ": " << skips << " skips against " << output.trim() << " swaps in " << seconds << " s, " << written << " written\n";
    }
}

//==============================================================================
// Skips a version and ends at once, as a host that closes right after the user's choice.
static ChildModes::Registration skipThenEnd ("update-skip-then-end", [] (const juce::StringArray& args) {
    const juce::File folder (args[0]);
    setenv ("VALMORIN_UPDATE_DIR", folder.getFullPathName().toRawUTF8(), 1);

    // Only a skip: nothing asks for the feed.
    auto service = Service::getSharedInstance();
    service->skipVersion ("brisvane", args[1]);

    if (args[2] == "wait")
        pumpUntil ([&] { return service->isIdle(); }, 30000);

    folder.getSiblingFile ("ending").create();
    service.reset();
    return 0;
});

TEST_F (UpdateFolderTest, SkipStillPendingAsTheHostEndsWaitsForALockHeldElsewhere)
{
    // The lock is held (by this process; the child is another) from before the child starts until
    // this long after the child has begun to end.
    const int heldAfterEndMs[] = { 0, 300, 600 };

    for (const auto heldMs : heldAfterEndMs)
    {
        SCOPED_TRACE (heldMs);
        useFreshFolder();
        const auto ending = folder.getSiblingFile ("ending");
        ending.deleteFile();

        juce::ChildProcess child;
        auto hold = std::make_unique<ScopedStateLock>();
        ASSERT_TRUE (hold->isLocked());
        ASSERT_TRUE (child.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-skip-then-end",
                                                      folder.getFullPathName(), "1.5.0", "now" }));
        ASSERT_TRUE (pumpUntil ([&] { return ending.exists(); }, 30000));
        juce::Thread::sleep (heldMs);
        EXPECT_FALSE (getStateFile().exists());
        hold.reset();

        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (ChildModes::exitCode (child), 0u) << output;
        EXPECT_EQ (readJsonFile (getStateFile())["skipped"]["brisvane"].toString(), "1.5.0");
        EXPECT_TRUE (temporaryFilesIn (folder).isEmpty());
    }
}

//==============================================================================
TEST_F (UpdateFolderTest, SkipMadeWhileTheSettingsDoNotReadOutlastsTheHost)
{
    const std::string damaged = "{\r\n  \"enabled\": true,\r\n}\r\n";

    LoopbackHttpServer server ([] (const auto&) {
        return LoopbackHttpServer::Response::withBody (
            (R"({"schema":1,"products":{"brisvane":{")" + getPlatformKey() + R"(":{"version":"9.9.9","url":"/b"}}}})").toStdString());
    });

    // Once the settings are mended, the kept skip joins them at the next skip, or at the next
    // reading of the files.
    struct Case
    {
        const char* label;
        bool nextIsASkip;
    };
    const Case cases[] = { { "then another skip", true }, { "then a check", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        useFreshFolder();
        const auto state = getStateFile();
        ASSERT_TRUE (state.replaceWithData (damaged.data(), damaged.size()));

        // A host skips 9.9.9 while state.json does not read, and ends.
        juce::uint32 exitCode = 0;
        const auto output = runChild ({ "update-skip-then-end", folder.getFullPathName(), "9.9.9", "wait" }, 60000, exitCode);
        ASSERT_EQ (exitCode, 0u) << output;
        EXPECT_TRUE (bytesOf (state) == damaged);
        EXPECT_TRUE (getPendingSkipsFile().existsAsFile());

        // The next host does not offer it again, and still leaves the file as it is.
        UpdateSandbox::useFeed (server.url ("/updates.json"));
        auto service = Service::getSharedInstance();
        service->checkIfDue();
        ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
        EXPECT_FALSE (service->findUpdate ("brisvane", "1.0.0").isValid());
        EXPECT_EQ (service->getFilesError(), "state.json could not be read, so it is left as it is.");
        EXPECT_TRUE (bytesOf (state) == damaged);

        // Mended: the skip is added, its file goes, and so does the error.
        ASSERT_TRUE (state.replaceWithText (R"({"enabled":false})"));

        if (c.nextIsASkip)
            service->skipVersion ("other", "1.0");
        else
            service->checkIfDue();

        ASSERT_TRUE (pumpUntil ([&] { return service->isIdle(); }, 30000));
        const auto mended = readJsonFile (state);
        EXPECT_FALSE ((bool) mended["enabled"]);
        EXPECT_EQ (mended["skipped"]["brisvane"].toString(), "9.9.9");
        EXPECT_EQ (mended["skipped"]["other"].toString(), c.nextIsASkip ? "1.0" : "");
        EXPECT_FALSE (getPendingSkipsFile().exists());
        EXPECT_EQ (service->getFilesError(), "");
        EXPECT_FALSE (service->findUpdate ("brisvane", "1.0.0").isValid());

        service.reset();
        ASSERT_TRUE (pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 10000));
        EXPECT_TRUE (temporaryFilesIn (folder).isEmpty());
    }
}

//==============================================================================
// Records skips without end, for a parent that kills it part-way.
static ChildModes::Registration skipUntilKilled ("update-skip-until-killed", [] (const juce::StringArray& args) -> int {
    setenv ("VALMORIN_UPDATE_DIR", args[0].toRawUTF8(), 1);
    juce::File (args[0]).getChildFile ("started").create();

    for (int i = 0;; ++i)
    {
        skipVersion ("p-" + juce::String (i % 50), "1." + juce::String (i));
        recordFetchAttempt (i, {});
    }
});

TEST_F (UpdateFolderTest, TemporaryFilesLeftByEarlierWritesGoWithTheNextWrite)
{
    // Names of what a stopped write leaves, this build's and the framework's; and names that only
    // look alike, which stay.
    struct Case
    {
        const char* name;
        bool removedWithState, removedWithFeed;
    };
    const Case cases[] = {
        { ".state.json.tmp-a1B2c3", true, false },
        { ".state_temp1a2b3c4d.json", true, false },
        { ".state_tempFFFF0.json", true, false },
        { ".feed.json.tmp-zzzzzz", false, true },
        { ".feed_temp99.json", false, true },
        { ".state.json.tmp-abc", false, false },
        { ".state_temp.json", false, false },
        { ".state_tempxyz.json", false, false },
        { "state_temp12.json", false, false },
        { "notes.txt", false, false },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (folder.getChildFile (c.name).replaceWithText ("{"));

    ASSERT_EQ (skipVersion ("brisvane", "1.5.0"), WriteResult::written);

    for (const auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).exists(), ! c.removedWithState) << c.name;

    ASSERT_EQ (recordFetchAttempt (1, {}), WriteResult::written);

    for (const auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).exists(), ! c.removedWithState && ! c.removedWithFeed) << c.name;

    // Writers killed part-way, again and again: the files stay whole, and the next write leaves
    // no temporary file behind.
    useFreshFolder();
    juce::Random random (27);
    int leftBehind = 0;

    for (int kill = 0; kill < 25; ++kill)
    {
        juce::ChildProcess writer;
        ASSERT_TRUE (writer.start (juce::StringArray { ChildModes::executablePath(), "--child", "update-skip-until-killed", folder.getFullPathName() }, 0));
        ASSERT_TRUE (pumpUntil ([&] { return folder.getChildFile ("started").exists(); }, 10000));
        juce::Thread::sleep (5 + random.nextInt (30));
        writer.kill();
        writer.waitForProcessToFinish (10000);
        folder.getChildFile ("started").deleteFile();

        if (getStateFile().exists())
        {
            EXPECT_TRUE (isJsonObject (readJsonFile (getStateFile())));
        }

        leftBehind = juce::jmax (leftBehind, temporaryFilesIn (folder).size());
    }

    ASSERT_EQ (skipVersion ("brisvane", "1.5.0"), WriteResult::written);
    ASSERT_EQ (recordFetchAttempt (2, {}), WriteResult::written);
    EXPECT_TRUE (temporaryFilesIn (folder).isEmpty()) << temporaryFilesIn (folder).joinIntoString (" ");
    std::cout << "[ FIGURE   ] 25 killed writers: at most " << leftBehind << " temporary files at once before the next write\n";
}
