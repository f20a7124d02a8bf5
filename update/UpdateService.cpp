#include "update/UpdateService.h"

#include "update/UpdateState.h"

#include <mutex>
#include <vector>

namespace vmupdate
{
    struct Service::Handover
    {
        juce::CriticalSection lock;
        Service* owner = nullptr;
    };

    //==============================================================================
    namespace
    {
        juce::String unreachableText()
        {
            return "Could not reach " + getMakerDomain() + ". Check your internet connection.";
        }

        juce::String statusText (int status)
        {
            return "The update server answered " + juce::String (status) + ".";
        }

        bool isRedirectStatus (int status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }

        /** Fetch threads that did not finish within the service's wait. They are never killed:
            they are kept here, already asked to stop, and joined before the module unloads. */
        class FetcherGraveyard
        {
        public:
            static FetcherGraveyard& get()
            {
                getStateLock(); // a late thread may still write under the lock: it must outlive us
                static FetcherGraveyard graveyard;
                return graveyard;
            }

            void adopt (std::unique_ptr<juce::Thread> thread)
            {
                const std::lock_guard<std::mutex> guard (mutex);

                threads.erase (std::remove_if (threads.begin(), threads.end(),
                                               [] (const auto& t) { return ! t->isThreadRunning(); }),
                               threads.end());
                threads.push_back (std::move (thread));
            }

            ~FetcherGraveyard()
            {
                const std::lock_guard<std::mutex> guard (mutex);

                for (auto& thread : threads)
                {
                    thread->signalThreadShouldExit();

                    // Its waits end on the exit request, so this is quick; should it ever not be,
                    // leaking the object is better than killing a thread that may hold a lock.
                    if (thread->waitForThreadToExit (20000))
                        thread.reset();
                    else
                        thread.release();
                }
            }

        private:
            std::mutex mutex;
            std::vector<std::unique_ptr<juce::Thread>> threads;
        };
    } // namespace

    //==============================================================================
    class Service::Fetcher : public juce::Thread
    {
    public:
        explicit Fetcher (std::shared_ptr<Handover> sharedHandover)
            : juce::Thread ("Valmorin update check"),
              handover (std::move (sharedHandover))
        {
        }

        ~Fetcher() override
        {
            requestStop();
            waitForThreadToExit (-1); // only ever reached once the thread has ended
        }

        /** Asks the thread to exit and breaks off an open request. */
        void requestStop()
        {
            signalThreadShouldExit();

            const juce::ScopedLock sl (streamLock);

            if (stream != nullptr)
                stream->cancel();
        }

        void run() override
        {
            juce::String error;
            juce::MemoryBlock body;
            auto address = getFeedUrl();

            // Redirects are followed here rather than by the HTTP layer, so that every hop is held
            // to the address policy.
            for (int hop = 0;; ++hop)
            {
                auto request = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
                request->withConnectionTimeout (connectionTimeoutMs)
                        .withNumRedirectsToFollow (0)
                        .withExtraHeaders ("Accept: application/json\r\nCache-Control: no-cache\r\n");

                {
                    const juce::ScopedLock sl (streamLock);
                    stream = request.get();
                }

                juce::String nextAddress;
                fetchOnce (*request, address, hop, error, body, nextAddress);

                {
                    const juce::ScopedLock sl (streamLock);
                    stream = nullptr;
                }

                request.reset();

                if (nextAddress.isEmpty() || threadShouldExit())
                    break;

                address = nextAddress;
            }

            if (threadShouldExit())
                return;

            const auto now = juce::Time::currentTimeMillis();
            juce::var parsed;

            if (error.isEmpty())
            {
                parsed = parseJsonDocument (juce::String::fromUTF8 (static_cast<const char*> (body.getData()),
                                                                    (int) body.getSize()));

                if (! isFeedValid (parsed))
                    error = "The update feed could not be read.";
            }

            recordFetchAttempt (now, error.isEmpty() ? parsed : juce::var(), this);

            const juce::ScopedLock sl (handover->lock);

            if (handover->owner != nullptr)
                handover->owner->deliverResult (parsed, error, now);
        }

    private:
        // One request. Sets nextAddress when it answered with a redirect that may be followed.
        void fetchOnce (juce::WebInputStream& request, const juce::String& address, int hop,
                        juce::String& error, juce::MemoryBlock& body, juce::String& nextAddress)
        {
            if (threadShouldExit())
                return;

            // With libcurl a failed connection can still report itself as connected.
            const auto connected = request.connect (nullptr);
            const auto status = connected ? request.getStatusCode() : 0;

            if (! connected || request.isError() || status <= 0)
            {
                if (! threadShouldExit())
                    error = unreachableText();

                return;
            }

            if (isRedirectStatus (status))
            {
                const auto location = request.getResponseHeaders()["Location"];
                const auto target = resolveRedirectUrl (address, location);

                if (hop < maxRedirects && isRedirectAllowed (address, target))
                    nextAddress = target;
                else
                    error = statusText (status);

                return;
            }

            if (status != 200)
            {
                error = statusText (status);
                return;
            }

            constexpr int chunkSize = 8192;
            juce::HeapBlock<char> chunk (chunkSize);

            while (! threadShouldExit() && ! request.isExhausted())
            {
                const auto got = request.read (chunk.get(), chunkSize);

                if (got <= 0)
                    break;

                body.append (chunk.get(), (size_t) got);

                if (body.getSize() > (size_t) maxFeedBytes)
                {
                    error = "The update feed is unexpectedly large.";
                    return;
                }
            }
        }

        std::shared_ptr<Handover> handover;
        juce::CriticalSection streamLock;
        juce::WebInputStream* stream = nullptr;
    };

    //==============================================================================
    std::shared_ptr<Service> Service::getSharedInstance()
    {
        struct Record
        {
            juce::SpinLock lock;
            std::weak_ptr<Service> instance;
        };

        static Record record;
        const juce::SpinLock::ScopedLockType sl (record.lock);

        if (auto existing = record.instance.lock())
            return existing;

        std::shared_ptr<Service> created (new Service());
        record.instance = created;
        return created;
    }

    Service::Service()
        : handover (std::make_shared<Handover>())
    {
        handover->owner = this;
        loadCachedFeed();
    }

    Service::~Service()
    {
        if (fetcher != nullptr)
        {
            fetcher->requestStop();
            fetcher->waitForThreadToExit (stopTimeoutMs);
        }

        {
            const juce::ScopedLock sl (handover->lock);
            handover->owner = nullptr;
        }

        cancelPendingUpdate();

        if (fetcher != nullptr && fetcher->isThreadRunning())
            FetcherGraveyard::get().adopt (std::move (fetcher));

        fetcher.reset();
    }

    void Service::addListener (Listener* listener)    { listeners.add (listener); }
    void Service::removeListener (Listener* listener) { listeners.remove (listener); }

    juce::String Service::getLastError() const
    {
        const juce::ScopedLock sl (lock);
        return lastError;
    }

    juce::int64 Service::getFeedTime() const
    {
        const juce::ScopedLock sl (lock);
        return fetchedAt;
    }

    void Service::loadCachedFeed()
    {
        const auto file = readFeedFile();
        const auto cached = isJsonObject (file) ? file["feed"] : juce::var();
        const auto cachedAt = toInt64OrZero (file["fetchedAt"]);

        if (! isFeedValid (cached))
            return;

        const juce::ScopedLock sl (lock);

        if (cachedAt > fetchedAt)
        {
            feed = cached;
            fetchedAt = cachedAt;
        }
    }

    void Service::checkIfDue()
    {
        loadCachedFeed();

        if (busy.load())
            return;

        if (! isUpdateCheckEnabled())
            return;

        const auto file = readFeedFile();
        const auto lastFetch = readStoredTime (file["fetchedAt"]);
        const auto lastAttempt = readStoredTime (file["attemptedAt"]);
        const auto now = juce::Time::currentTimeMillis();

        if (now - lastFetch >= successInterval && now - lastAttempt >= attemptInterval)
            startCheck();
    }

    void Service::startCheck()
    {
        if (fetcher != nullptr && fetcher->isThreadRunning())
            return;

        fetcher.reset();
        busy.exchange (true);
        fetcher = std::make_unique<Fetcher> (handover);

        if (! fetcher->startThread (juce::Thread::Priority::low))
        {
            busy.exchange (false);
            const juce::ScopedLock sl (lock);
            lastError = "Could not start the update check.";
        }
    }

    void Service::deliverResult (const juce::var& fetchedFeed, const juce::String& error, juce::int64 time)
    {
        {
            const juce::ScopedLock sl (lock);
            pendingFeed = fetchedFeed;
            pendingError = error;
            pendingFetchedAt = time;
            resultPending = true;
        }

        triggerAsyncUpdate();
    }

    void Service::handleAsyncUpdate()
    {
        {
            const juce::ScopedLock sl (lock);

            if (! resultPending)
                return;

            resultPending = false;
            lastError = pendingError;

            if (pendingError.isEmpty() && isFeedValid (pendingFeed))
            {
                feed = pendingFeed;
                fetchedAt = pendingFetchedAt;
            }

            pendingFeed = juce::var();
        }

        busy.exchange (false);

        // GCC 12 mistakes the framework's iterator bookkeeping in ListenerList::call for a
        // dangling pointer.
       #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wdangling-pointer"
       #endif
        listeners.call ([] (Listener& l) { l.updateCheckFinished(); });
       #if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
        #pragma GCC diagnostic pop
       #endif
    }

    UpdateInfo Service::findEntry (const juce::String& productKey)
    {
        const juce::ScopedLock sl (lock);
        return parseUpdateInfo (feed, productKey, getPlatformKey());
    }

    UpdateInfo Service::findUpdate (const juce::String& productKey, const juce::String& installedVersion)
    {
        auto info = findEntry (productKey);

        if (! info.isValid() || compareVersions (info.version, installedVersion) <= 0)
            return {};

        if (! info.critical && isVersionSkipped (productKey, info.version))
            return {};

        return info;
    }
} // namespace vmupdate
