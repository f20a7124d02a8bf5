#include "update/UpdateState.h"

#include "update/UpdateFeed.h"

#include "engine/TextBytes.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#if ! JUCE_WINDOWS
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
        int openLockFile (const juce::File& file, int access)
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

        if (! folder.isDirectory())
            folder.createDirectory();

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
                    sharedLock = openLockFile (getSharedLockFolder().getChildFile (sharedLockName), O_RDWR);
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
                        folderLock = openLockFile (folder.getChildFile ("updates.lock"), O_RDONLY);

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

    namespace
    {
        // Removes what earlier writes of the target left in its folder when they were stopped
        // part-way (a process killed, a machine switched off). Called while the lock is held,
        // right after a write of the same target succeeded, so no write of ours is under way.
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
    } // namespace
#endif

    bool writeJsonFile (const juce::File& file, const juce::var& value)
    {
        const auto bytes = jsonFileBytes (value);

#if ! JUCE_WINDOWS
        const auto path = file.getFullPathName();
        juce::String targetPath = path;
        mode_t mode = 0;

        struct stat info
        {
        };

        if (::lstat (path.toRawUTF8(), &info) == 0)
        {
            if (S_ISLNK (info.st_mode))
            {
                // A link is followed only when this user made it where no one else could have:
                // it is this user's, in a folder of this user's that others cannot write to.
                struct stat folderInfo
                {
                };

                if (info.st_uid != ::geteuid()
                    || ::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &folderInfo) != 0
                    || folderInfo.st_uid != ::geteuid() || (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                    return false;

                char resolved[PATH_MAX];

                if (::realpath (path.toRawUTF8(), resolved) == nullptr || ::lstat (resolved, &info) != 0)
                    return false;

                targetPath = juce::String::fromUTF8 (resolved);
            }

            if (! S_ISREG (info.st_mode))
                return false;

            mode = info.st_mode & 07777;
        }
        else if (errno == ENOENT)
        {
            mode = newFileMode();
        }
        else
        {
            return false;
        }

        const juce::File target (targetPath);

        // mkostemp makes a new file with O_EXCL: never one that is already there, nor anything
        // through a link of that name.
        auto pattern = target.getSiblingFile ("." + target.getFileName() + ".tmp-XXXXXX").getFullPathName().toStdString();
        const int fd = ::mkostemp (pattern.data(), O_CLOEXEC);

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
        ok = ok && ::rename (pattern.c_str(), targetPath.toRawUTF8()) == 0;

        if (! ok)
        {
            ::unlink (pattern.c_str());
            return false;
        }

        removeLeftoverTemporaryFiles (target.getParentDirectory(), target.getFileName());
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

    bool readUpdateFiles (UpdateFiles& result, const juce::Thread* waitingThread,
                          const std::function<bool (const UpdateFiles&)>& isDue, juce::int64 now)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return false;

        const auto state = readJsonFileContent (getStateFile());
        result.stateUnreadable = state.kind == JsonFileContent::Kind::damaged
                                 || state.kind == JsonFileContent::Kind::unreadable;
        result.state = isJsonObject (state.value) ? state.value : juce::var (new juce::DynamicObject());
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

    WriteResult skipVersions (const std::map<juce::String, juce::String>& skips, const juce::Thread* waitingThread)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return lockFailure (hold);

        const auto file = getStateFile();
        const auto read = readJsonFileContent (file);

        // The user's settings, perhaps mid-edit: a file that does not read is never replaced.
        if (read.kind == JsonFileContent::Kind::damaged || read.kind == JsonFileContent::Kind::unreadable)
            return WriteResult::fileUnreadable;

        auto state = isJsonObject (read.value) ? read.value : juce::var (new juce::DynamicObject());

        for (const auto& [productKey, version] : skips)
            setSkippedVersion (state, productKey, version);

        return writeJsonFile (file, state) ? WriteResult::written : WriteResult::writeFailed;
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
