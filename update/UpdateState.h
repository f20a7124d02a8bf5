#pragma once

#include "update/UpdateFeed.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <map>

/** The update service's two small files, shared by every instance in every process of the user:
    "feed.json" (the cached feed and the times of the last fetch and attempt) and "state.json" (the
    user's settings). Every access goes through the named inter-process lock, and an access that
    cannot get it in time is skipped: nothing is read or written without it. The plug-in makes these
    accesses only on the update service's worker thread, never on the message thread. */
namespace vmupdate
{
    /** The folder holding both files: "VALMORIN_UPDATE_DIR" when it is an absolute path, else
        Valmorin/Updates in the user's application-data folder. Created when missing. */
    juce::File getStateDirectory();

    /** The inter-process lock of the update folder in use. Its name follows the folder, so that
        only processes sharing the folder (the same user's) contend for it. */
    juce::InterProcessLock& getStateLock();

    juce::File getFeedFile();
    juce::File getStateFile();

    /** How long a file access waits for another process (or another thread of this one) to let go
        of the lock before the access is skipped. */
    constexpr int stateLockTimeoutMs = 3000;

    /** Holds the state lock for one read or one read-modify-write: a mutex of this process (the
        inter-process lock is shared by all threads of a process) and the inter-process lock.
        Entered and left on the constructing thread. The wait is bounded, and when a thread is
        given, it also ends as soon as that thread is asked to exit. When isLocked() is false the
        access must not happen. */
    class ScopedStateLock
    {
    public:
        explicit ScopedStateLock (const juce::Thread* waitingThread = nullptr,
                                  int timeoutMs = stateLockTimeoutMs);
        ~ScopedStateLock();

        bool isLocked() const noexcept { return locked; }

    private:
        bool locked = false;
        juce::InterProcessLock* heldLock = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ScopedStateLock)
    };

    /** How many times the update files or their folder were reached for on the message thread
        since the process started. The plug-in itself never does; tests hold it to that. */
    int getMessageThreadFileAccessCount() noexcept;

    /** How many accesses since the process started found the lock taken and began to wait. */
    int getStateLockWaitCount() noexcept;

    /** Largest file readJsonFile reads. */
    constexpr juce::int64 maxStateFileBytes = 2 * 1024 * 1024;

    /** What a file readJsonFile reads may hold. "feed.json" holds a whole feed (a body of up to
        1 MiB, which writeJsonFile writes back in at most about 1.5 MB) one level down, beside its
        times; "state.json" holds a few settings and one skipped version per product. The text of
        a file in Windows-1252 grows up to threefold as UTF-8, and one text may fill the file. */
    constexpr JsonLimits fileJsonLimits { 3 * (size_t) maxStateFileBytes,
                                          feedJsonLimits.maxDepth + 1,
                                          2 * feedJsonLimits.maxMembersPerObject,
                                          2 * feedJsonLimits.maxMembers,
                                          feedJsonLimits.maxValues + 1024,
                                          3 * (size_t) maxStateFileBytes };

    /** The parsed document (the file's text read as UTF-8, or as UTF-16 after its byte-order
        mark, or else as Windows-1252), or a void value when the file is missing, not a regular
        file, larger than maxStateFileBytes, not JSON or beyond fileJsonLimits. */
    juce::var readJsonFile (const juce::File& file);

    /** Replaces the file by jsonFileBytes of the value through a hidden temporary file in the same
        folder; when anything fails the old file stays as it was. */
    void writeJsonFile (const juce::File& file, const juce::var& value);

    /** What readJsonFile makes of a file's bytes. */
    juce::var parseJsonFileBytes (const void* data, size_t size);

    /** What writeJsonFile writes: the value's JSON text (toJsonText) in UTF-8 with CR LF line ends. */
    juce::MemoryBlock jsonFileBytes (const juce::var& value);

    /** True for a JSON object (not an array). */
    bool isJsonObject (const juce::var& value);

    /** The settings as an object (empty when missing, unreadable, or the lock could not be had). */
    juce::var readStateFile();

    /** The cache's content, or a void value when missing, unreadable, or the lock could not be had. */
    juce::var readFeedFile();

    /** Both files, read under one hold of the lock. */
    struct UpdateFiles
    {
        juce::var state; // always an object
        juce::var cache; // the cache's document, void when missing or unreadable
    };

    /** False (and nothing read) when the lock could not be had. */
    bool readUpdateFiles (UpdateFiles& result, const juce::Thread* waitingThread = nullptr);

    /** Whether the settings allow checks: true unless "enabled" is given and reads as false. */
    bool isUpdateCheckEnabled (const juce::var& state);

    /** The skipped version of every product the settings name. */
    std::map<juce::String, juce::String> getSkippedVersions (const juce::var& state);

    /** Whether a stored skip hides the version: it does for the skipped version and older ones. */
    bool hidesVersion (const juce::String& skippedVersion, const juce::String& version);

    bool isUpdateCheckEnabled();
    bool isVersionSkipped (const juce::String& productKey, const juce::String& version);

    /** Records the skip in "state.json"; false (and nothing written) when the lock could not be had. */
    bool skipVersion (const juce::String& productKey, const juce::String& version,
                      const juce::Thread* waitingThread = nullptr);

    /** Records several skips in one read-modify-write of "state.json"; false (and nothing written)
        when the lock could not be had. */
    bool skipVersions (const std::map<juce::String, juce::String>& skips, const juce::Thread* waitingThread = nullptr);

    void setSkippedVersion (juce::var& state, const juce::String& productKey, const juce::String& version);
    juce::var getOrCreateObjectProperty (juce::var& owner, const juce::Identifier& name);

    /** One read-modify-write of "feed.json" under the state lock. The file's content reaches the
        function as an object (anything else reads as an empty one) and is written back after.
        False (and nothing read or written) when the lock could not be had. */
    bool modifyFeedFile (const std::function<void (juce::DynamicObject&)>& modify,
                         const juce::Thread* waitingThread = nullptr);

    /** Records a finished fetch attempt in "feed.json": "attemptedAt" always, and when a feed is
        given, "fetchedAt" and "feed" as well. Other keys stay as they were. False (and nothing
        written) when the lock could not be had. */
    bool recordFetchAttempt (juce::int64 time, const juce::var& fetchedFeed,
                             const juce::Thread* waitingThread = nullptr);

    /** A stored time as milliseconds since 1970; negative or unreadable times count as 0. */
    juce::int64 readStoredTime (const juce::var& value);
} // namespace vmupdate
