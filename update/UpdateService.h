#pragma once

#include <juce_events/juce_events.h>

#include "update/UpdateFeed.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace vmupdate
{
    /** The process-wide update checker shared by every open editor. Everything public is for the
        message thread, and none of it touches a file, waits for a lock or joins a thread: the
        service keeps what it knows (the feed, the user's skipped versions) in memory, and its own
        worker thread does all the rest. The worker reads "feed.json" and "state.json" (adopting a
        newer feed that any instance cached), fetches the feed when a check is due, caches it, and
        records skipped versions; it hands its findings back through the message loop. */
    class Service : public juce::AsyncUpdater
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** Called on the message thread after every check that finished, successful or not. */
            virtual void updateCheckFinished() = 0;

            /** Called on the message thread when the worker has read the update files, which may
                have brought a newer cached feed or another skip. */
            virtual void updateFilesRead() {}

            /** Called on the message thread when getFilesError() has changed. */
            virtual void updateFilesStatusChanged() {}
        };

        /** The instance of this process; created when none is alive. */
        static std::shared_ptr<Service> getSharedInstance();

        /** Asks the worker to stop and leaves it to finish on its own, without waiting for it (it
            no longer reaches this service, and its request to the server ends by the
            connection's time-outs at the latest). */
        ~Service() override;

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        /** Asks the worker to read the update files and to start a check if one is due. Returns at
            once; a request still under way covers this one. */
        void checkIfDue();

        /** The release to offer for the product, or the empty record: from memory only. */
        UpdateInfo findUpdate (const juce::String& productKey, const juce::String& installedVersion);

        /** Hides the version (and older ones) of the product at once, unless a release is
            critical, and has the worker record the choice in the user's settings. */
        void skipVersion (const juce::String& productKey, const juce::String& version);

        /** True from checkIfDue until the worker has reported back on it (files read, and the
            check finished when one was due). */
        bool isCheckRunning() const noexcept { return busy.load(); }

        /** True when the worker has reported back on every request made so far: checks and skips
            (written, or kept for its next occasion when the files' lock could not be had). */
        bool isIdle() const noexcept;

        /** Workers of services already gone that have not ended yet (each was asked to stop). */
        static int getUnfinishedWorkerCount();

        juce::String getLastError() const;

        /** Why the update files could not be written as they should be when the worker last
            tried (the folder or disk took no file, "state.json" cannot be read and is left as
            it is, the folder's lock file cannot be used), or empty. Skips that could not be
            recorded stay hidden here and are written when the files allow it again. */
        juce::String getFilesError() const;
        juce::int64 getFeedTime() const;

        static constexpr juce::int64 successInterval = 72'000'000; // 20 h after a successful fetch
        static constexpr juce::int64 attemptInterval = 3'600'000;  // 1 h after any attempt
        static constexpr int connectionTimeoutMs = 8000;
        static constexpr int maxRedirects = 3;
        static constexpr int maxFeedBytes = 1024 * 1024;

        /** How long the process's shutdown waits for workers that are still finishing. */
        static constexpr int shutdownWaitMs = 2000;

        void handleAsyncUpdate() override;

    private:
        Service();

        class Worker;
        struct Mailbox;
        struct Report;
        struct Skip
        {
            int sequence;
            juce::String productKey, version;
        };

        bool startWorker();
        void receive (Report&& report);
        juce::String getSkippedVersion (const juce::String& productKey) const;

        // Message-thread state.
        juce::var feed;
        juce::int64 fetchedAt = 0;
        juce::String lastError, filesError;
        std::map<juce::String, juce::String> storedSkips; // as the worker last read them
        std::vector<Skip> recentSkips;                    // made here and not yet read back
        int skipsPosted = 0, skipsAnswered = 0;
        int skipsWritten = 0, skipsReadBack = 0;
        int passesPosted = 0;
        juce::String folderKey;

        std::atomic<bool> busy { false };

        juce::CriticalSection reportLock;
        std::vector<Report> reports;

        // Shared with the worker, which reaches the service only through it: a worker that
        // outlives the service finds it detached and hands over nothing.
        std::shared_ptr<Mailbox> mailbox;
        std::unique_ptr<Worker> worker;

        juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;

        JUCE_DECLARE_NON_COPYABLE (Service)
        JUCE_DECLARE_NON_MOVEABLE (Service)
    };
} // namespace vmupdate
