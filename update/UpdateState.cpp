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

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
#endif

namespace vmupdate
{
    namespace
    {
        // Reads at most maxBytes + 1 bytes, through one open handle, so that a file that grows or a
        // link to something huge is never read whole. False when the file cannot be read as a
        // regular file.
        bool readBoundedFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result)
        {
            const auto limit = (size_t) maxBytes + 1;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
            // Non-blocking open: a named pipe in place of the file must not hang the caller.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd < 0)
                return false;

            struct stat info
            {
            };

            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (fd);
                return false;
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
                    return false;
                }

                if (got == 0)
                    break;

                total += (size_t) got;
            }

            ::close (fd);
            result.setSize (total);
            return true;
#else
            if (! file.existsAsFile())
                return false;

            juce::FileInputStream in (file);

            if (in.failedToOpen())
                return false;

            result.reset();
            in.readIntoMemoryBlock (result, (ssize_t) limit);
            return true;
#endif
        }

        std::atomic<int> messageThreadFileAccesses { 0 };
        std::atomic<int> stateLockWaits { 0 };

        void noteFileAccess() noexcept
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
                ++messageThreadFileAccesses;
        }

        // The inter-process lock counts entries per process, not per thread: two threads of one
        // process would both get it. This mutex keeps them apart. Never destroyed, like the locks
        // below: a worker that is still finishing when the module unloads may use them.
        std::mutex& getProcessStateMutex()
        {
            static auto* mutex = new std::mutex();
            return *mutex;
        }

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
    } // namespace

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
            folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Valmorin")
                         .getChildFile ("Updates");

        if (! folder.isDirectory())
            folder.createDirectory();

        return folder;
    }

    juce::InterProcessLock& getStateLock()
    {
        const auto folder = getStateDirectory().getFullPathName();
        auto& registry = getLockRegistry();
        const std::lock_guard<std::mutex> guard (registry.mutex);
        auto& lock = registry.locks[folder];

        if (lock == nullptr)
            lock = std::make_unique<juce::InterProcessLock> ("ValmorinUpdatesState-"
                                                             + juce::String::toHexString (folder.hashCode64()));

        return *lock;
    }

    juce::File getFeedFile() { return getStateDirectory().getChildFile ("feed.json"); }
    juce::File getStateFile() { return getStateDirectory().getChildFile ("state.json"); }

    //==============================================================================
    ScopedStateLock::ScopedStateLock (const juce::Thread* waitingThread, int timeoutMs)
    {
        noteFileAccess();

        auto& lock = getStateLock();
        auto& mutex = getProcessStateMutex();
        heldLock = &lock;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        bool haveMutex = false;
        bool waiting = false;

        // Polls without a time-out of the framework's own: its timed enter holds an internal mutex
        // for the whole wait, which would stall every other thread of this process behind it.
        for (;;)
        {
            if (! haveMutex)
                haveMutex = mutex.try_lock();

            if (haveMutex && lock.enter (0))
            {
                locked = true;
                return;
            }

            if ((waitingThread != nullptr && waitingThread->threadShouldExit())
                || juce::Time::getMillisecondCounterHiRes() >= deadline)
                break;

            if (! std::exchange (waiting, true))
                ++stateLockWaits;

            juce::Thread::sleep (2);
        }

        if (haveMutex)
            mutex.unlock();
    }

    ScopedStateLock::~ScopedStateLock()
    {
        // Only a successful entry is left again: leaving after a failed one would release a hold
        // that another process relies on.
        if (locked)
        {
            heldLock->exit();
            getProcessStateMutex().unlock();
        }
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

    juce::var readJsonFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! readBoundedFile (file, maxStateFileBytes, bytes) || (juce::int64) bytes.getSize() > maxStateFileBytes)
            return {};

        return parseJsonFileBytes (bytes.getData(), bytes.getSize());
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

    void writeJsonFile (const juce::File& file, const juce::var& value)
    {
        const auto bytes = jsonFileBytes (value);

        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

        {
            juce::FileOutputStream out (temporary.getFile(), 16384);

            if (! out.openedOk())
                return;

            const auto written = out.write (bytes.getData(), bytes.getSize());
            out.flush();

            if (! written || out.getStatus().failed())
                return;
        }

        // A short write (a full disk, a size limit) can pass unnoticed by the stream.
        if (temporary.getFile().getSize() != (juce::int64) bytes.getSize())
            return;

        temporary.overwriteTargetFileWithTemporary();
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

    bool readUpdateFiles (UpdateFiles& result, const juce::Thread* waitingThread)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return false;

        const auto state = readJsonFile (getStateFile());
        result.state = isJsonObject (state) ? state : juce::var (new juce::DynamicObject());
        result.cache = readJsonFile (getFeedFile());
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

    bool skipVersions (const std::map<juce::String, juce::String>& skips, const juce::Thread* waitingThread)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return false;

        const auto file = getStateFile();
        auto state = readJsonFile (file);

        if (! isJsonObject (state))
            state = juce::var (new juce::DynamicObject());

        for (const auto& [productKey, version] : skips)
            setSkippedVersion (state, productKey, version);

        writeJsonFile (file, state);
        return true;
    }

    bool skipVersion (const juce::String& productKey, const juce::String& version, const juce::Thread* waitingThread)
    {
        if (productKey.isEmpty())
            return true;

        return skipVersions ({ { productKey, version } }, waitingThread);
    }

    //==============================================================================
    bool modifyFeedFile (const std::function<void (juce::DynamicObject&)>& modify, const juce::Thread* waitingThread)
    {
        const ScopedStateLock hold (waitingThread);

        if (! hold.isLocked())
            return false;

        const auto file = getFeedFile();
        auto content = readJsonFile (file);

        if (! isJsonObject (content))
            content = juce::var (new juce::DynamicObject());

        modify (*content.getDynamicObject());
        writeJsonFile (file, content);
        return true;
    }

    bool recordFetchAttempt (juce::int64 time, const juce::var& fetchedFeed, const juce::Thread* waitingThread)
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
