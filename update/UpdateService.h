#pragma once

#include <juce_events/juce_events.h>

#include "update/UpdateFeed.h"

#include <atomic>
#include <memory>

namespace vmupdate
{
    /** The process-wide update checker shared by every open editor. It holds the current feed,
        adopts newer feeds that any instance cached in "feed.json", fetches the feed on its own
        thread when a check is due, and tells its listeners on the message thread when a check has
        finished. Everything public is for the message thread. */
    class Service : public juce::AsyncUpdater
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** Called on the message thread after every check that finished, successful or not. */
            virtual void updateCheckFinished() = 0;
        };

        /** The instance of this process; created when none is alive. */
        static std::shared_ptr<Service> getSharedInstance();

        ~Service() override;

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        /** Picks up a newer cached feed, then starts a check if one is due. Never waits for the
            network. */
        void checkIfDue();

        /** The release to offer for the product, or the empty record. */
        UpdateInfo findUpdate (const juce::String& productKey, const juce::String& installedVersion);

        bool isCheckRunning() const noexcept { return busy.load(); }
        juce::String getLastError() const;
        juce::int64 getFeedTime() const;

        static constexpr juce::int64 successInterval = 72'000'000; // 20 h after a successful fetch
        static constexpr juce::int64 attemptInterval = 3'600'000;  // 1 h after any attempt
        static constexpr int connectionTimeoutMs = 8000;
        static constexpr int maxRedirects = 3;
        static constexpr int maxFeedBytes = 1024 * 1024;
        static constexpr int stopTimeoutMs = 10000;

        void handleAsyncUpdate() override;

    private:
        Service();

        class Fetcher;
        struct Handover;

        void loadCachedFeed();
        void startCheck();
        UpdateInfo findEntry (const juce::String& productKey);
        void deliverResult (const juce::var& fetchedFeed, const juce::String& error, juce::int64 time);

        juce::CriticalSection lock;
        juce::var feed;
        juce::int64 fetchedAt = 0;
        juce::String lastError;
        juce::var pendingFeed;
        juce::String pendingError;
        juce::int64 pendingFetchedAt = 0;
        bool resultPending = false;

        std::atomic<bool> busy { false };

        // Shared with the fetch thread, which reaches the service only through it: a thread that
        // outlives the service finds it detached and hands over nothing.
        std::shared_ptr<Handover> handover;
        std::unique_ptr<Fetcher> fetcher;

        juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;

        JUCE_DECLARE_NON_COPYABLE (Service)
        JUCE_DECLARE_NON_MOVEABLE (Service)
    };
} // namespace vmupdate
