#pragma once

#include "update/UpdateFeed.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <map>

/** The update service's two small files, shared by every instance in every process of the user:
    "feed.json" (the cached feed and the times of the last fetch and attempt) and "state.json" (the
    user's settings). Every access holds the update folder's lock (ScopedStateLock), and an access
    that cannot get it in time is skipped: nothing is read or written without it. A write either
    puts the whole new file in place or leaves the old one, and says which; a file that exists but
    cannot be read is never written over. The plug-in makes these accesses only on the update
    service's worker thread, never on the message thread. */
namespace vmupdate
{
    /** The folder holding both files: "VALMORIN_UPDATE_DIR" when it is an absolute path, else
        Valmorin/Updates in the user's application-data folder. Created when missing. */
    juce::File getStateDirectory();

    /** Valmorin/Updates in the user's application-data folder, whether or not it is in use. */
    juce::File getDefaultStateDirectory();

    juce::File getFeedFile();
    juce::File getStateFile();

    /** Skips made while "state.json" did not read, kept until it reads again (skipVersion). */
    juce::File getPendingSkipsFile();

    /** The lock file inside the update folder ("updates.lock"). It is only ever opened, never
        followed when it is a link, and used only when it is a regular file of this user. */
    juce::File getLockFile();

    /** The folder of the lock shared with other programs that use the default update folder: the
        named lock "ValmorinUpdatesState", which the framework keeps in /var/tmp (or /tmp). Tests
        point it at a scratch folder; an empty File restores the default. */
    void setSharedLockFolder (const juce::File& folder);
    juce::File getSharedLockFolder();

    /** How long a file access waits for another process (or another thread of this one) to let go
        of the lock before the access is skipped. */
    constexpr int stateLockTimeoutMs = 3000;

    /** Holds the state lock for one read or one read-modify-write: a mutex of this process, then,
        for the default folder, the shared named lock where this user can really have it, then
        the lock file of the update folder. Entered and left on the constructing thread. The wait
        is bounded, and when a thread is given, it also ends as soon as that thread is asked to
        exit. When isLocked() is false the access must not happen; isUnusable() then tells that
        the folder's lock file cannot be had at all (not a regular file of this user, or it cannot
        be opened or made), rather than that it was busy. */
    class ScopedStateLock
    {
    public:
        explicit ScopedStateLock (const juce::Thread* waitingThread = nullptr,
                                  int timeoutMs = stateLockTimeoutMs);
        ~ScopedStateLock();

        bool isLocked() const noexcept { return locked; }
        bool isUnusable() const noexcept { return unusable; }

        /** Whether the shared named lock is held beside the folder's own. */
        bool holdsSharedLock() const noexcept;

    private:
        bool locked = false, unusable = false;

#if JUCE_WINDOWS
        juce::InterProcessLock* heldLock = nullptr;
        bool sharedHeld = false;
#else
        int folderLock = -1, sharedLock = -1;
#endif

        JUCE_DECLARE_NON_COPYABLE (ScopedStateLock)
    };

    /** How many times the update files or their folder were reached for on the message thread
        since the process started. The plug-in itself never does; tests hold it to that. */
    int getMessageThreadFileAccessCount() noexcept;

    /** Called by the update service's worker as it starts: file accesses on that thread are not
        counted, and it never asks the framework's message manager, which may be going away while
        a worker that was handed over still finishes. */
    void markUpdateWorkerThread() noexcept;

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

    /** A file as read, and whether it could be. */
    struct JsonFileContent
    {
        enum class Kind
        {
            missing,    // nothing at that name
            read,       // the value holds the document (which may be something other than an object)
            damaged,    // its bytes were read, but they are not JSON within fileJsonLimits
            unreadable, // not a regular file, larger than maxStateFileBytes, or not open to this user
        };

        Kind kind = Kind::missing;
        juce::var value;
    };

    JsonFileContent readJsonFileContent (const juce::File& file);

    /** Replaces the file by jsonFileBytes of the value: written to a temporary file in the same
        folder (".<name>.tmp-XXXXXX", made anew, never through a link), flushed to the disk and
        renamed over the target, then the temporary files that earlier writes left there are
        removed. The folder is opened once, one name at a time from "/" without letting the system
        follow links, and all of that happens through it: nothing swapped in meanwhile is written.
        A link on the path (the file itself, or a folder of its path) is followed only when every
        link met is this user's or root's and every folder met, up to the one that receives the
        file, is this user's or root's and cannot be written by its group or others (a shared
        folder such as /tmp can); the file a linked file leads to is then replaced and the link
        stays. True only when the new content is in place; otherwise the old file stays as it
        was. */
    bool writeJsonFile (const juce::File& file, const juce::var& value);

    /** Whether the name is one of a temporary file that a write of the named target leaves while it
        runs: this build's, and that of the framework's temporary files that earlier builds used. */
    bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName);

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

    /** What became of a read-modify-write of one of the files. */
    enum class WriteResult
    {
        written,
        lockBusy,       // another process held the lock for longer than the wait: nothing done
        lockUnusable,   // the folder's lock file cannot be had at all: nothing done
        writeFailed,    // the folder or the disk took no new file: the old one stays
        fileUnreadable, // the file exists but cannot be read: it is left exactly as it is
    };

    /** Both files, read under one hold of the lock. */
    struct UpdateFiles
    {
        juce::var state;              // always an object
        juce::var cache;              // the cache's document, void when missing or unreadable
        bool stateUnreadable = false; // "state.json" exists but cannot be read (defaults apply)

        // Set when a check was claimed: the result of recording its start as an attempt.
        bool claimed = false;
        WriteResult claimResult = WriteResult::written;
    };

    /** False (and nothing read) when the lock could not be had. When isDue is given and says so
        for what was read, the start of a check is recorded at once as an attempt ("attemptedAt"
        set to now) under the same hold of the lock, so that a check that never finishes still
        counts, and no other process starts one meanwhile. Skips kept in "pending-skips.json"
        count as stored; when "state.json" reads, they are added to it under the same hold, and
        that file goes. */
    bool readUpdateFiles (UpdateFiles& result, const juce::Thread* waitingThread = nullptr,
                          const std::function<bool (const UpdateFiles&)>& isDue = {}, juce::int64 now = 0);

    /** Whether the settings allow checks: true unless "enabled" is given and reads as false. */
    bool isUpdateCheckEnabled (const juce::var& state);

    /** The skipped version of every product the settings name. */
    std::map<juce::String, juce::String> getSkippedVersions (const juce::var& state);

    /** Whether a stored skip hides the version: it does for the skipped version and older ones. */
    bool hidesVersion (const juce::String& skippedVersion, const juce::String& version);

    bool isUpdateCheckEnabled();
    bool isVersionSkipped (const juce::String& productKey, const juce::String& version);

    /** Records the skip in "state.json". A "state.json" that exists but cannot be read is never
        replaced: the skip is then not recorded there (fileUnreadable) but kept in
        "pending-skips.json" (getPendingSkipsFile), and added to "state.json" by the first write of
        a skip or read of the files (readUpdateFiles) that finds it readable again, which removes
        that file. */
    WriteResult skipVersion (const juce::String& productKey, const juce::String& version,
                             const juce::Thread* waitingThread = nullptr);

    /** Records several skips in one read-modify-write of "state.json", as skipVersion does,
        waiting for the lock at most timeoutMs. */
    WriteResult skipVersions (const std::map<juce::String, juce::String>& skips, const juce::Thread* waitingThread = nullptr,
                              int timeoutMs = stateLockTimeoutMs);

    void setSkippedVersion (juce::var& state, const juce::String& productKey, const juce::String& version);
    juce::var getOrCreateObjectProperty (juce::var& owner, const juce::Identifier& name);

    /** One read-modify-write of "feed.json" under the state lock. The file's content reaches the
        function as an object (a missing file, damaged text or anything but an object reads as an
        empty one: it is only a cache) and is written back after. A file whose bytes cannot be
        read at all (not a regular file, over the size limit, not open to this user) is left as
        it is. */
    WriteResult modifyFeedFile (const std::function<void (juce::DynamicObject&)>& modify,
                                const juce::Thread* waitingThread = nullptr);

    /** Records a fetch attempt in "feed.json": "attemptedAt" always, and when a feed is given,
        "fetchedAt" and "feed" as well. Other keys stay as they were. */
    WriteResult recordFetchAttempt (juce::int64 time, const juce::var& fetchedFeed,
                                    const juce::Thread* waitingThread = nullptr);

    /** A stored time as milliseconds since 1970; negative or unreadable times count as 0. */
    juce::int64 readStoredTime (const juce::var& value);
} // namespace vmupdate
