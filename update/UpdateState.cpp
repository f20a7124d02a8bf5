#include "update/UpdateState.h"

#include "update/UpdateFeed.h"

#include "engine/TextBytes.h"

#include <cstring>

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

            struct stat info {};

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
    } // namespace

    //==============================================================================
    juce::File getStateDirectory()
    {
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
        static juce::InterProcessLock lock ("ValmorinUpdatesState");
        return lock;
    }

    juce::File getFeedFile()  { return getStateDirectory().getChildFile ("feed.json"); }
    juce::File getStateFile() { return getStateDirectory().getChildFile ("state.json"); }

    //==============================================================================
    ScopedStateLock::ScopedStateLock (const juce::Thread* waitingThread, int timeoutMs)
    {
        auto& lock = getStateLock();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        // Polls without a time-out of the framework's own: its timed enter holds an internal mutex
        // for the whole wait, which would stall every other thread of this process behind it.
        for (;;)
        {
            if (lock.enter (0))
            {
                locked = true;
                return;
            }

            if (waitingThread != nullptr && waitingThread->threadShouldExit())
                return;

            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return;

            juce::Thread::sleep (2);
        }
    }

    ScopedStateLock::~ScopedStateLock()
    {
        // Only a successful entry is left again: leaving after a failed one would release a hold
        // that another thread of this process still relies on.
        if (locked)
            getStateLock().exit();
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
            state = readJsonFile (getStateFile());
        }

        return isJsonObject (state) ? state : juce::var (new juce::DynamicObject());
    }

    juce::var readFeedFile()
    {
        const ScopedStateLock hold;
        return readJsonFile (getFeedFile());
    }

    bool isUpdateCheckEnabled()
    {
        const auto state = readStateFile();

        if (! state.getDynamicObject()->hasProperty ("enabled"))
            return true;

        return toBool (state["enabled"]);
    }

    bool isVersionSkipped (const juce::String& productKey, const juce::String& version)
    {
        if (productKey.isEmpty())
            return false;

        const auto state = readStateFile();
        const auto stored = state["skipped"].getProperty (juce::Identifier (productKey), {}).toString();

        return stored.isNotEmpty() && compareVersions (stored, version) >= 0;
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

    void skipVersion (const juce::String& productKey, const juce::String& version)
    {
        if (productKey.isEmpty())
            return;

        const ScopedStateLock hold;
        const auto file = getStateFile();
        auto state = readJsonFile (file);

        if (! isJsonObject (state))
            state = juce::var (new juce::DynamicObject());

        setSkippedVersion (state, productKey, version);
        writeJsonFile (file, state);
    }

    //==============================================================================
    void modifyFeedFile (const std::function<void (juce::DynamicObject&)>& modify, const juce::Thread* waitingThread)
    {
        const ScopedStateLock hold (waitingThread);
        const auto file = getFeedFile();
        auto content = readJsonFile (file);

        if (! isJsonObject (content))
            content = juce::var (new juce::DynamicObject());

        modify (*content.getDynamicObject());
        writeJsonFile (file, content);
    }

    void recordFetchAttempt (juce::int64 time, const juce::var& fetchedFeed, const juce::Thread* waitingThread)
    {
        modifyFeedFile ([&] (juce::DynamicObject& content)
                        {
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
