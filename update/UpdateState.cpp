#include "update/UpdateState.h"

#include "update/UpdateFeed.h"

#include "engine/TextBytes.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
 #include <climits>
 #include <cstdlib>
#endif

namespace vmupdate
{
    namespace
    {
        enum class ReadOutcome
        {
            read,
            missing,
            unreadable
        };

        // Reads at most maxBytes + 1 bytes, through one open handle, so that a file that grows or a
        // link to something huge is never read whole.
        ReadOutcome readBoundedFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result)
        {
            const auto limit = (size_t) maxBytes + 1;

#if ! JUCE_WINDOWS
            // Non-blocking open: a named pipe in place of the file must not hang the caller.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd < 0)
                return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;

            struct stat info
            {
            };

            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (fd);
                return ReadOutcome::unreadable;
            }

            result.setSize (limit);
            size_t total = 0;

            while (total < limit)
            {
                const auto got = ::read (fd, static_cast<char*> (result.getData()) + total, limit - total);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0)
                {
                    ::close (fd);
                    return ReadOutcome::unreadable;
                }

                if (got == 0)
                    break;

                total += (size_t) got;
            }

            ::close (fd);
            result.setSize (total);
            return ReadOutcome::read;
#else
            if (! file.existsAsFile())
                return file.exists() ? ReadOutcome::unreadable : ReadOutcome::missing;

            juce::FileInputStream in (file);

            if (in.failedToOpen())
                return ReadOutcome::unreadable;

            result.reset();
            in.readIntoMemoryBlock (result, (ssize_t) limit);
            return ReadOutcome::read;
#endif
        }

        std::atomic<int> messageThreadFileAccesses { 0 };
        std::atomic<int> stateLockWaits { 0 };

        thread_local bool onUpdateWorker = false;

        void noteFileAccess() noexcept
        {
            if (! onUpdateWorker && juce::MessageManager::existsAndIsCurrentThread())
                ++messageThreadFileAccesses;
        }

        // Every access of this process to the files takes this first: the lock of the shared
        // named file is an fcntl lock, which the process holds as a whole (and loses when any of
        // its descriptors of that file closes), and the framework's named lock on Windows lets
        // every thread of a process in. Never destroyed: a worker that is still finishing when
        // the module unloads may use it.
        std::mutex& getProcessStateMutex()
        {
            static auto* mutex = new std::mutex();
            return *mutex;
        }

        struct SharedLockFolder
        {
            std::mutex mutex;
            juce::File folder;
        };

        SharedLockFolder& sharedLockFolder()
        {
            static auto* s = new SharedLockFolder();
            return *s;
        }

        // The name of the lock that other programs using the default update folder take.
        constexpr const char* sharedLockName = "ValmorinUpdatesState";

        bool isDefaultFolder (const juce::File& folder)
        {
            return folder == getDefaultStateDirectory();
        }

        // Makes the folder and whatever of its path is missing. A part that is already a folder, or
        // that another process makes meanwhile, counts as made: processes that start together all
        // end up with the folder. False only when the path cannot be a folder (a file stands in
        // it, or the parts cannot be made at all).
        bool makeFolderWithParents (const juce::File& folder)
        {
#if JUCE_WINDOWS
            // The framework's call fails when another process made a parent first; a second call
            // finds that parent there.
            for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
                folder.createDirectory();

            return folder.isDirectory();
#else
            juce::Array<juce::File> missing;

            for (auto f = folder;; f = f.getParentDirectory())
            {
                struct stat info
                {
                };

                if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0)
                {
                    if (! S_ISDIR (info.st_mode))
                        return false;

                    break;
                }

                if (errno != ENOENT || f.isRoot() || missing.size() > 256)
                    return false;

                missing.add (f);
            }

            for (int i = missing.size(); --i >= 0;)
            {
                const auto path = missing.getReference (i).getFullPathName();

                if (::mkdir (path.toRawUTF8(), 0777) == 0)
                    continue;

                struct stat info
                {
                };

                if (errno != EEXIST || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
                    return false;
            }

            return true;
#endif
        }

#if JUCE_WINDOWS
        struct LockRegistry
        {
            std::mutex mutex;
            std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;
        };

        LockRegistry& getLockRegistry()
        {
            static auto* registry = new LockRegistry();
            return *registry;
        }

        // The framework's named lock (a named mutex, held by this process until it lets go, and
        // released by the system should the process die): the shared name for the default
        // folder, a name of its own for any other folder.
        juce::InterProcessLock& getNamedLock (const juce::File& folder)
        {
            const auto path = folder.getFullPathName();
            auto& registry = getLockRegistry();
            const std::lock_guard<std::mutex> guard (registry.mutex);
            auto& lock = registry.locks[path];

            if (lock == nullptr)
                lock = std::make_unique<juce::InterProcessLock> (isDefaultFolder (folder)
                                                                     ? juce::String (sharedLockName)
                                                                     : juce::String (sharedLockName) + "-" + juce::String::toHexString (path.hashCode64()));

            return *lock;
        }
#else
        // Opens a lock file for locking, or gives -1. The file is never followed when it is a link,
        // never opened when it is anything but a regular file of this user, and when it has to be
        // made, it is made afresh (never through something already there) for its owner alone.
        // The update folder's own lock file is made together with its folder when that is missing
        // (makeFolder); the shared one is never given a folder.
        int openLockFile (const juce::File& file, int access, bool makeFolder)
        {
            const auto path = file.getFullPathName();
            int fd = -1;

            for (int attempt = 0; attempt < 3 && fd < 0; ++attempt)
            {
                fd = ::open (path.toRawUTF8(), access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);

                if (fd < 0 && errno == ENOENT)
                {
                    fd = ::open (path.toRawUTF8(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);

                    if (fd < 0 && errno == EEXIST)
                        continue; // made by another process meanwhile: open that one

                    // The folder itself is missing (not yet made, or removed meanwhile): a folder
                    // to make, not a lock file that cannot be used.
                    if (fd < 0 && errno == ENOENT && makeFolder && makeFolderWithParents (file.getParentDirectory()))
                        continue;
                }

                if (fd < 0)
                    return -1;
            }

            struct stat info
            {
            };

            if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()))
            {
                ::close (fd);
                return -1;
            }

            return fd;
        }

        enum class TryLock
        {
            taken,
            busy,
            failed
        };

        // The lock of the update folder: flock, which belongs to the open file, so that it also
        // keeps two holders of one process apart and is let go when its holder dies.
        TryLock tryFolderLock (int fd)
        {
            for (;;)
            {
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                    return TryLock::taken;

                if (errno == EINTR)
                    continue;

                return errno == EWOULDBLOCK ? TryLock::busy : TryLock::failed;
            }
        }

        // The shared named lock, as the framework takes it: an fcntl write lock on the whole file.
        TryLock trySharedLock (int fd)
        {
            struct flock fl
            {
            };
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;

            for (;;)
            {
                if (::fcntl (fd, F_SETLK, &fl) == 0)
                    return TryLock::taken;

                if (errno == EINTR)
                    continue;

                return (errno == EACCES || errno == EAGAIN) ? TryLock::busy : TryLock::failed;
            }
        }

        void closeFolderLock (int& fd)
        {
            if (fd >= 0)
            {
                ::flock (fd, LOCK_UN);
                ::close (fd);
                fd = -1;
            }
        }

        // Closing the descriptor lets the process's fcntl lock on the file go.
        void closeSharedLock (int& fd)
        {
            if (fd >= 0)
            {
                ::close (fd);
                fd = -1;
            }
        }
#endif
    } // namespace

    void markUpdateWorkerThread() noexcept
    {
        onUpdateWorker = true;
    }

    int getMessageThreadFileAccessCount() noexcept
    {
        return messageThreadFileAccesses.load();
    }

    int getStateLockWaitCount() noexcept
    {
        return stateLockWaits.load();
    }

    //==============================================================================
    juce::File getStateDirectory()
    {
        noteFileAccess();
        const auto overridden = juce::SystemStats::getEnvironmentVariable ("VALMORIN_UPDATE_DIR", {}).trim();
        juce::File folder;

        if (overridden.isNotEmpty() && juce::File::isAbsolutePath (overridden))
            folder = juce::File (overridden);
        else
            folder = getDefaultStateDirectory();

        // When it cannot be made, the lock inside it cannot be had, and nothing is read or written.
        makeFolderWithParents (folder);
        return folder;
    }

    juce::File getDefaultStateDirectory()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Valmorin")
            .getChildFile ("Updates");
    }

    void setSharedLockFolder (const juce::File& folder)
    {
        auto& s = sharedLockFolder();
        const std::lock_guard<std::mutex> guard (s.mutex);
        s.folder = folder;
    }

    juce::File getSharedLockFolder()
    {
        {
            auto& s = sharedLockFolder();
            const std::lock_guard<std::mutex> guard (s.mutex);

            if (s.folder != juce::File())
                return s.folder;
        }

        // Where the framework keeps its named locks on this system.
        const juce::File varTmp ("/var/tmp");
        return varTmp.isDirectory() ? varTmp : juce::File ("/tmp");
    }

    juce::File getFeedFile() { return getStateDirectory().getChildFile ("feed.json"); }
    juce::File getStateFile() { return getStateDirectory().getChildFile ("state.json"); }
    juce::File getLockFile() { return getStateDirectory().getChildFile ("updates.lock"); }
    juce::File getPendingSkipsFile() { return getStateDirectory().getChildFile ("pending-skips.json"); }

    //==============================================================================
    ScopedStateLock::ScopedStateLock (const juce::Thread* waitingThread, int timeoutMs)
    {
        noteFileAccess();

        const auto folder = getStateDirectory();
        auto& mutex = getProcessStateMutex();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        bool haveMutex = false;
        bool waiting = false;

#if JUCE_WINDOWS
        auto& lock = getNamedLock (folder);
#else
        const bool wantShared = isDefaultFolder (folder);
        bool sharedUsable = wantShared;
#endif

        // Polls without a time-out of the framework's own: its timed enter holds an internal mutex
        // for the whole wait, which would stall every other thread of this process behind it.
        for (;;)
        {
            if (! haveMutex)
                haveMutex = mutex.try_lock();

            if (haveMutex)
            {
#if JUCE_WINDOWS
                if (lock.enter (0))
                {
                    heldLock = &lock;
                    sharedHeld = isDefaultFolder (folder);
                    locked = true;
                    return;
                }
#else
                // The shared lock first, then the folder's, always in this order; both are let go
                // again before waiting, so that no two holders can wait for each other.
                auto shared = TryLock::taken;

                if (sharedUsable && sharedLock < 0)
                {
                    // The shared name is everyone's on this machine: used only when it is this
                    // user's own regular file. Otherwise the folder's own lock is what counts.
                    sharedLock = openLockFile (getSharedLockFolder().getChildFile (sharedLockName), O_RDWR, false);
                    sharedUsable = sharedLock >= 0;
                }

                if (sharedUsable)
                {
                    shared = trySharedLock (sharedLock);

                    if (shared == TryLock::failed)
                    {
                        closeSharedLock (sharedLock);
                        sharedUsable = false;
                        shared = TryLock::taken;
                    }
                }

                if (shared == TryLock::taken)
                {
                    if (folderLock < 0)
                        folderLock = openLockFile (folder.getChildFile ("updates.lock"), O_RDONLY, true);

                    const auto own = folderLock >= 0 ? tryFolderLock (folderLock) : TryLock::failed;

                    if (own == TryLock::taken)
                    {
                        locked = true;
                        return;
                    }

                    closeSharedLock (sharedLock);

                    if (own == TryLock::failed)
                    {
                        closeFolderLock (folderLock);
                        unusable = true;
                        break;
                    }
                }
#endif
            }

            if ((waitingThread != nullptr && waitingThread->threadShouldExit())
                || juce::Time::getMillisecondCounterHiRes() >= deadline)
                break;

            if (! std::exchange (waiting, true))
                ++stateLockWaits;

            // The process mutex is kept through the wait: another thread of this process would
            // only find the same files locked.
            juce::Thread::sleep (2);
        }

#if ! JUCE_WINDOWS
        closeSharedLock (sharedLock);
        closeFolderLock (folderLock);
#endif

        if (haveMutex)
            mutex.unlock();
    }

    ScopedStateLock::~ScopedStateLock()
    {
        // Only a successful entry is left again: leaving after a failed one would release a hold
        // that another process relies on.
        if (! locked)
            return;

#if JUCE_WINDOWS
        heldLock->exit();
#else
        closeFolderLock (folderLock);
        closeSharedLock (sharedLock);
#endif
        getProcessStateMutex().unlock();
    }

    bool ScopedStateLock::holdsSharedLock() const noexcept
    {
#if JUCE_WINDOWS
        return locked && sharedHeld;
#else
        return locked && sharedLock >= 0;
#endif
    }

    //==============================================================================
    juce::var parseJsonFileBytes (const void* data, size_t size)
    {
        if (data == nullptr || size > (size_t) maxStateFileBytes)
            return {};

        // UTF-8, the files' own encoding, is read as it is (after a byte-order mark, if any).
        auto* bytes = static_cast<const char*> (data);
        auto numBytes = size;

        if (numBytes >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
        {
            bytes += 3;
            numBytes -= 3;
        }

        auto document = parseJsonDocument (bytes, numBytes, fileJsonLimits);

        if (! document.isVoid() || TextBytes::isValidUtf8 (bytes, numBytes))
            return document;

        // Anything else as the framework reads a text file: UTF-16 after its byte-order mark,
        // else Windows-1252.
        const auto text = juce::String::createStringFromData (data, (int) size);
        const auto* utf8 = text.toRawUTF8();
        return parseJsonDocument (utf8, std::strlen (utf8), fileJsonLimits);
    }

    JsonFileContent readJsonFileContent (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        JsonFileContent content;

        switch (readBoundedFile (file, maxStateFileBytes, bytes))
        {
            case ReadOutcome::missing:
                content.kind = JsonFileContent::Kind::missing;
                return content;

            case ReadOutcome::unreadable:
                content.kind = JsonFileContent::Kind::unreadable;
                return content;

            case ReadOutcome::read:
                break;
        }

        if ((juce::int64) bytes.getSize() > maxStateFileBytes)
        {
            content.kind = JsonFileContent::Kind::unreadable;
            return content;
        }

        content.value = parseJsonFileBytes (bytes.getData(), bytes.getSize());
        content.kind = content.value.isVoid() ? JsonFileContent::Kind::damaged : JsonFileContent::Kind::read;
        return content;
    }

    juce::var readJsonFile (const juce::File& file)
    {
        return readJsonFileContent (file).value;
    }

    juce::MemoryBlock jsonFileBytes (const juce::var& value)
    {
        const auto text = toJsonText (value);

        juce::MemoryOutputStream bytes;
        char previous = 0;

        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            if (*p == '\n' && previous != '\r')
                bytes.writeByte ('\r');

            bytes.writeByte (*p);
            previous = *p;
        }

        return bytes.getMemoryBlock();
    }

    bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName)
    {
        // This build's: ".state.json.tmp-" and six characters.
        const auto ours = "." + targetName + ".tmp-";

        if (fileName.startsWith (ours))
            return fileName.length() == ours.length() + 6;

        // The framework's hidden temporary files, which earlier builds wrote through:
        // ".state_temp" and hexadecimal digits, then ".json".
        const juce::File target (targetName);
        const auto prefix = "." + target.getFileNameWithoutExtension() + "_temp";
        const auto suffix = target.getFileExtension();

        if (! fileName.startsWith (prefix) || ! fileName.endsWith (suffix)
            || fileName.length() <= prefix.length() + suffix.length())
            return false;

        return fileName.substring (prefix.length(), fileName.length() - suffix.length()).containsOnly ("0123456789abcdefABCDEF");
    }

#if ! JUCE_WINDOWS
    namespace
    {
        // The permissions a new file of this process gets: 0644 less the process's umask, which
        // is read without changing it (umask() itself would change it for every thread at once).
        mode_t newFileMode()
        {
            mode_t mask = 022;
            const auto status = juce::File ("/proc/self/status").loadFileAsString();
            const auto line = status.fromFirstOccurrenceOf ("Umask:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();

            if (line.isNotEmpty() && line.containsOnly ("01234567"))
                mask = (mode_t) std::strtol (line.toRawUTF8(), nullptr, 8);

            return 0644 & ~mask;
        }

 #ifdef O_PATH
        constexpr int folderOnlyAccess = O_PATH;
 #else
        constexpr int folderOnlyAccess = O_RDONLY;
 #endif

        // Links resolved for one write at most, as the system allows for one path.
        constexpr int maxLinksPerPath = 40;

        void closeFile (int& fd)
        {
            if (fd >= 0)
                ::close (fd);

            fd = -1;
        }

        // Whether no one but this user could change what lies in or under it: this user's or
        // root's, and writable by neither its group nor others (a shared folder such as /tmp is
        // writable by others, sticky or not).
        bool nobodyElseCanChange (const struct stat& info)
        {
            return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        }

        bool isTrustedLink (const struct stat& info)
        {
            return info.st_uid == ::geteuid() || info.st_uid == 0;
        }

        void prependComponents (std::vector<std::string>& pending, const std::string& path)
        {
            std::vector<std::string> parts;
            size_t begin = 0;

            while (begin <= path.size())
            {
                const auto end = std::min (path.find ('/', begin), path.size());

                if (end > begin)
                    parts.push_back (path.substr (begin, end - begin));

                begin = end + 1;
            }

            // pending is used from its back.
            pending.insert (pending.end(), parts.rbegin(), parts.rend());
        }

        /** The folder a write goes into, opened once and held: every later step (the temporary
            file, the rename, the clean-up) works through it, so that nothing swapped in after it
            was opened is ever written. */
        struct WriteTarget
        {
            WriteTarget() = default;
            ~WriteTarget() { closeFile (folder); }

            int folder = -1;  // the folder that receives the file
            std::string name; // the file's name in it
            bool exists = false;
            struct stat info
            {
            }; // what the name holds, when it exists (never a link)

            JUCE_DECLARE_NON_COPYABLE (WriteTarget)
        };

        /** Opens the folder of the file at the absolute path, one name at a time from "/", never
            letting the system follow a link. A link on the way (the file itself or a folder) is
            resolved here, and a write that goes through any link is allowed only when every
            folder met, and every link, is this user's or root's and no one else can write to
            the folders: then no one else could have put a link there or can change where it leads.
            False when the write must not happen or the path does not lead to a folder. */
        bool openWriteTarget (const juce::String& path, WriteTarget& target)
        {
            std::vector<int> chain; // the open folders from "/" down to the current one
            const auto closeChain = [&chain] (size_t keep) {
                while (chain.size() > keep)
                {
                    closeFile (chain.back());
                    chain.pop_back();
                }
            };

            bool linkFollowed = false, finalFromLink = false, everyFolderPrivate = true;
            int links = 0;

            const auto enter = [&] (int fd) {
                struct stat info
                {
                };

                if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISDIR (info.st_mode))
                {
                    if (fd >= 0)
                        ::close (fd);

                    return false;
                }

                everyFolderPrivate = everyFolderPrivate && nobodyElseCanChange (info);
                chain.push_back (fd);
                return true;
            };

            const auto fail = [&] {
                closeChain (0);
                return false;
            };

            if (! juce::File::isAbsolutePath (path) || ! enter (::open ("/", folderOnlyAccess | O_DIRECTORY | O_CLOEXEC)))
                return fail();

            std::vector<std::string> pending;
            prependComponents (pending, path.toStdString());

            if (pending.empty())
                return fail();

            for (;;)
            {
                const auto name = pending.back();
                pending.pop_back();
                const bool last = pending.empty();

                if (name == "." || name == "..")
                {
                    if (last)
                        return fail();

                    if (name == ".." && chain.size() > 1)
                        closeChain (chain.size() - 1);

                    continue;
                }

                struct stat info
                {
                };

                if (::fstatat (chain.back(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                {
                    // Only the file itself may be missing, and not at the end of a link.
                    if (! last || errno != ENOENT || finalFromLink)
                        return fail();

                    target.exists = false;
                    target.name = name;
                    break;
                }

                if (S_ISLNK (info.st_mode))
                {
                    // The folder holding it must be private (checked with all the folders below),
                    // and the link this user's or root's.
                    linkFollowed = true;
                    finalFromLink = finalFromLink || last;

                    if (++links > maxLinksPerPath || ! isTrustedLink (info))
                        return fail();

                    std::string content (PATH_MAX + 1, '\0');
                    const auto length = ::readlinkat (chain.back(), name.c_str(), content.data(), content.size());

                    if (length <= 0 || (size_t) length >= content.size())
                        return fail();

                    content.resize ((size_t) length);

                    if (content.front() == '/')
                        closeChain (1);

                    prependComponents (pending, content);

                    if (pending.empty())
                        return fail();

                    continue;
                }

                if (last)
                {
                    target.exists = true;
                    target.info = info;
                    target.name = name;
                    break;
                }

                // Opened as what it was just seen to be: a folder swapped for a link meanwhile
                // fails here rather than being followed.
                if (! enter (::openat (chain.back(), name.c_str(), folderOnlyAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))
                    return fail();
            }

            if (linkFollowed && ! everyFolderPrivate)
                return fail();

            target.folder = chain.back();
            chain.pop_back();
            closeChain (0);
            return true;
        }

        // A new file of a name that nothing holds yet, in the open folder: made with O_EXCL, never
        // through a link of that name.
        int makeTemporaryFile (int folder, const std::string& targetName, std::string& name)
        {
            static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            std::random_device device;

            for (int attempt = 0; attempt < 100; ++attempt)
            {
                name = "." + targetName + ".tmp-";

                for (int i = 0; i < 6; ++i)
                    name += letters[device() % (sizeof (letters) - 1)];

                const int fd = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

                if (fd >= 0 || errno != EEXIST)
                    return fd;
            }

            return -1;
        }

        // Removes what earlier writes of the target left in the open folder when they were
        // stopped part-way (a process killed, a machine switched off). Called while the lock is
        // held, right after a write of the same target succeeded, so no write of ours is under
        // way.
        void removeLeftoverTemporaryFiles (int folder, const std::string& targetName)
        {
            const int listing = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (listing < 0)
                return;

            auto* dir = ::fdopendir (listing);

            if (dir == nullptr)
            {
                ::close (listing);
                return;
            }

            const auto target = juce::String::fromUTF8 (targetName.c_str());
            std::vector<std::string> leftovers;

            while (const auto* entry = ::readdir (dir))
                if (isTemporaryFileOf (juce::String::fromUTF8 (entry->d_name), target))
                    leftovers.emplace_back (entry->d_name);

            for (const auto& name : leftovers)
                ::unlinkat (folder, name.c_str(), 0);

            ::closedir (dir);
        }
    } // namespace
#else
    namespace
    {
        void removeLeftoverTemporaryFiles (const juce::File& folder, const juce::String& targetName)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            {
                const auto file = entry.getFile();

                if (isTemporaryFileOf (file.getFileName(), targetName))
                    file.deleteFile();
            }
        }
    } // namespace
#endif

    bool writeJsonFile (const juce::File& file, const juce::var& value)
    {
        const auto bytes = jsonFileBytes (value);

#if ! JUCE_WINDOWS
        WriteTarget target;

        if (! openWriteTarget (file.getFullPathName(), target))
            return false;

        if (target.exists && ! S_ISREG (target.info.st_mode))
            return false;

        const auto mode = target.exists ? (mode_t) (target.info.st_mode & 07777) : newFileMode();
        std::string temporaryName;
        const int fd = makeTemporaryFile (target.folder, target.name, temporaryName);

        if (fd < 0)
            return false;

        bool ok = ::fchmod (fd, mode) == 0;
        const auto* data = static_cast<const char*> (bytes.getData());
        size_t done = 0;

        while (ok && done < bytes.getSize())
        {
            const auto wrote = ::write (fd, data + done, bytes.getSize() - done);

            if (wrote < 0 && errno == EINTR)
                continue;

            ok = wrote > 0;
            done += ok ? (size_t) wrote : 0;
        }

        // On the disk before it replaces anything: a full disk or a power cut then leaves the old
        // file, never a part of the new one.
        ok = ok && ::fsync (fd) == 0;
        ok = (::close (fd) == 0) && ok;
        ok = ok && ::renameat (target.folder, temporaryName.c_str(), target.folder, target.name.c_str()) == 0;

        if (! ok)
        {
            ::unlinkat (target.folder, temporaryName.c_str(), 0);
            return false;
        }

        removeLeftoverTemporaryFiles (target.folder, target.name);
        return true;
#else
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile(), 16384);

            if (! out.openedOk())
                return false;

            const auto written = out.write (bytes.getData(), bytes.getSize());
            out.flush();

            if (! written || out.getStatus().failed())
                return false;
        }

        // A short write (a full disk, a size limit) can pass unnoticed by the stream.
        if (temporary.getFile().getSize() != (juce::int64) bytes.getSize())
            return false;

        if (! temporary.overwriteTargetFileWithTemporary())
            return false;

        removeLeftoverTemporaryFiles (file.getParentDirectory(), file.getFileName());
        return true;
#endif
    }

    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr && ! value.isArray();
    }

    //==============================================================================
    juce::var readStateFile()
    {
        juce::var state;

        {
            const ScopedStateLock hold;

            if (hold.isLocked())
                state = readJsonFile (getStateFile());
        }

        return isJsonObject (state) ? state : juce::var (new juce::DynamicObject());
    }

    juce::var readFeedFile()
    {
        const ScopedStateLock hold;

        if (! hold.isLocked())
            return {};

        return readJsonFile (getFeedFile());
    }

    namespace
    {
        WriteResult lockFailure (const ScopedStateLock& hold)
        {
            return hold.isUnusable() ? WriteResult::lockUnusable : WriteResult::lockBusy;
        }

        // The cache as a read-modify-write finds it: an object to change, or nothing when the
        // file's bytes cannot be read (which leaves it alone). Damaged text is only a spoilt
        // cache and is started afresh.
        bool readCacheForChange (const juce::File& file, juce::var& content)
        {
            auto read = readJsonFileContent (file);

            if (read.kind == JsonFileContent::Kind::unreadable)
                return false;

            content = isJsonObject (read.value) ? read.value : juce::var (new juce::DynamicObject());
            return true;
        }

        // One read-modify-write of "feed.json"; the caller holds the lock.
        WriteResult changeCache (const std::function<void (juce::DynamicObject&)>& modify)
        {
            const auto file = getFeedFile();
            juce::var content;

            if (! readCacheForChange (file, content))
                return WriteResult::fileUnreadable;

            modify (*content.getDynamicObject());
            return writeJsonFile (file, content) ? WriteResult::written : WriteResult::writeFailed;
        }
    } // namespace

    namespace
    {
        bool doesNotRead (const JsonFileContent& content)
        {
            return content.kind == JsonFileContent::Kind::damaged || content.kind == JsonFileContent::Kind::unreadable;
        }

        // Adds the skips kept in "pending-skips.json" to the state. True when there were any to add.
        bool addPendingSkips (juce::var& state)
        {
            const auto pending = readJsonFileContent (getPendingSkipsFile());

            if (pending.kind != JsonFileContent::Kind::read)
                return false;

            for (const auto& [productKey, version] : getSkippedVersions (pending.value))
                setSkippedVersion (state, productKey, version);

            return true;
        }

        // Keeps skips that "state.json" cannot take now in a file of their own, until it can. A
        // file there that does not read is left as it is.
        void keepPendingSkips (const std::map<juce::String, juce::String>& skips)
        {
            const auto file = getPendingSkipsFile();
            const auto read = readJsonFileContent (file);

            if (doesNotRead (read))
                return;

            auto pending = isJsonObject (read.value) ? read.value : juce::var (new juce::DynamicObject());

            for (const auto& [productKey, version] : skips)
                setSkippedVersion (pending, productKey, version);

            writeJsonFile (file, pending);
        }

        // The state with the kept skips in it is written: the file that kept them goes.
        void removePendingSkips()
        {
            getPendingSkipsFile().deleteFile();
        }
    } // namespace

    bool readUpdateFiles (UpdateFiles& result, const juce::Thread* waitingThread,
                          const std::function<bool (const UpdateFiles&)>& isDue, juce::int64 now)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return false;

        const auto file = getStateFile();
        const auto state = readJsonFileContent (file);
        result.stateUnreadable = doesNotRead (state);
        result.state = isJsonObject (state.value) ? state.value : juce::var (new juce::DynamicObject());

        // Skips kept while the settings did not read count as well; once they read again, the
        // skips are added to them.
        if (addPendingSkips (result.state) && ! result.stateUnreadable && writeJsonFile (file, result.state))
            removePendingSkips();
        result.cache = readJsonFile (getFeedFile());
        result.claimed = false;

        if (isDue != nullptr && isDue (result))
        {
            result.claimed = true;
            result.claimResult = changeCache ([now] (juce::DynamicObject& content) { content.setProperty ("attemptedAt", now); });
        }

        return true;
    }

    bool isUpdateCheckEnabled (const juce::var& state)
    {
        auto* object = state.getDynamicObject();

        if (object == nullptr || state.isArray() || ! object->hasProperty ("enabled"))
            return true;

        return toBool (state["enabled"]);
    }

    std::map<juce::String, juce::String> getSkippedVersions (const juce::var& state)
    {
        std::map<juce::String, juce::String> result;
        const auto skipped = state["skipped"];

        if (isJsonObject (skipped))
            for (const auto& property : skipped.getDynamicObject()->getProperties())
                result[property.name.toString()] = property.value.toString();

        return result;
    }

    bool hidesVersion (const juce::String& skippedVersion, const juce::String& version)
    {
        return skippedVersion.isNotEmpty() && compareVersions (skippedVersion, version) >= 0;
    }

    bool isUpdateCheckEnabled()
    {
        return isUpdateCheckEnabled (readStateFile());
    }

    bool isVersionSkipped (const juce::String& productKey, const juce::String& version)
    {
        if (productKey.isEmpty())
            return false;

        const auto state = readStateFile();
        return hidesVersion (state["skipped"].getProperty (juce::Identifier (productKey), {}).toString(), version);
    }

    juce::var getOrCreateObjectProperty (juce::var& owner, const juce::Identifier& name)
    {
        auto* object = owner.getDynamicObject();

        if (object == nullptr)
            return {};

        auto existing = object->getProperty (name);

        if (isJsonObject (existing))
            return existing;

        juce::var created (new juce::DynamicObject());
        object->setProperty (name, created);
        return created;
    }

    void setSkippedVersion (juce::var& state, const juce::String& productKey, const juce::String& version)
    {
        if (productKey.isEmpty())
            return;

        auto skipped = getOrCreateObjectProperty (state, "skipped");

        if (auto* object = skipped.getDynamicObject())
            object->setProperty (juce::Identifier (productKey), version);
    }

    WriteResult skipVersions (const std::map<juce::String, juce::String>& skips, const juce::Thread* waitingThread, int timeoutMs)
    {
        const ScopedStateLock hold (waitingThread, timeoutMs);

        if (! hold.isLocked())
            return lockFailure (hold);

        const auto file = getStateFile();
        const auto read = readJsonFileContent (file);

        // The user's settings, perhaps mid-edit: a file that does not read is never replaced. The
        // skips wait beside it.
        if (doesNotRead (read))
        {
            keepPendingSkips (skips);
            return WriteResult::fileUnreadable;
        }

        auto state = isJsonObject (read.value) ? read.value : juce::var (new juce::DynamicObject());
        const bool hadPending = addPendingSkips (state);

        for (const auto& [productKey, version] : skips)
            setSkippedVersion (state, productKey, version);

        if (! writeJsonFile (file, state))
            return WriteResult::writeFailed;

        if (hadPending)
            removePendingSkips();

        return WriteResult::written;
    }

    WriteResult skipVersion (const juce::String& productKey, const juce::String& version, const juce::Thread* waitingThread)
    {
        if (productKey.isEmpty())
            return WriteResult::written;

        return skipVersions ({ { productKey, version } }, waitingThread);
    }

    //==============================================================================
    WriteResult modifyFeedFile (const std::function<void (juce::DynamicObject&)>& modify, const juce::Thread* waitingThread)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return lockFailure (hold);

        return changeCache (modify);
    }

    WriteResult recordFetchAttempt (juce::int64 time, const juce::var& fetchedFeed, const juce::Thread* waitingThread)
    {
        return modifyFeedFile ([&] (juce::DynamicObject& content) {
            content.setProperty ("attemptedAt", time);

            if (! fetchedFeed.isVoid())
            {
                content.setProperty ("fetchedAt", time);
                content.setProperty ("feed", fetchedFeed);
            }
        },
                               waitingThread);
    }

    juce::int64 readStoredTime (const juce::var& value)
    {
        return juce::jmax ((juce::int64) 0, toInt64OrZero (value));
    }
} // namespace vmupdate
