#include "update/UpdateService.h"

#include "update/UpdateState.h"

#include <algorithm>
#include <mutex>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
#endif

namespace vmupdate
{
    struct Service::Mailbox
    {
        juce::CriticalSection lock;
        Service* owner = nullptr;
    };

    /** What the worker hands back to the message thread. */
    struct Service::Report
    {
        // The files, when this report comes from reading them.
        bool filesRead = false;
        juce::var cachedFeed; // a valid feed, or void
        juce::int64 cachedAt = 0;
        std::map<juce::String, juce::String> skips; // as stored, with the worker's unwritten skips on top
        int skipsTaken = 0;                         // every skip up to this one is in skips

        // A finished check.
        bool checked = false;
        juce::var fetchedFeed;
        juce::String error;
        juce::int64 checkedAt = 0;

        int skipsAnswered = 0; // the worker has dealt with every skip up to this one
        int skipsWritten = 0;  // every skip up to this one is in "state.json"
        int passFinished = 0;  // the checkIfDue request this report completes, or 0

        // Why the files could not be written as they should be, or empty when they could.
        juce::String filesError;
    };

    //==============================================================================
    namespace
    {
        juce::String unreachableText (const juce::String& address)
        {
            auto host = getHostOf (address);

            if (host.isEmpty())
                host = getMakerDomain();

            return "Could not reach " + host + ". Check your internet connection.";
        }

        juce::String statusText (int status)
        {
            return "The update server answered " + juce::String (status) + ".";
        }

        /** Fetch attempts that could not be recorded in "feed.json" (the folder cannot be written),
            by update folder: they still hold checks off for the hour, for the rest of the
            process's life. Worker threads only. */
        struct UnrecordedAttempts
        {
            std::mutex mutex;
            std::map<juce::String, juce::int64> times;

            juce::int64 get (const juce::String& folder)
            {
                const std::lock_guard<std::mutex> guard (mutex);
                const auto found = times.find (folder);
                return found != times.end() ? found->second : 0;
            }

            void note (const juce::String& folder, WriteResult result, juce::int64 time)
            {
                const std::lock_guard<std::mutex> guard (mutex);

                if (result == WriteResult::written)
                    times.erase (folder);
                else
                    times[folder] = juce::jmax (times[folder], time);
            }
        };

        UnrecordedAttempts& unrecordedAttempts()
        {
            static auto* attempts = new UnrecordedAttempts();
            return *attempts;
        }

        juce::String writeProblemText (WriteResult result, const char* fileName)
        {
            switch (result)
            {
                case WriteResult::written:
                case WriteResult::lockBusy:
                    return {};

                case WriteResult::lockUnusable:
                    return "The update folder's lock file cannot be used, so the update files are left as they are.";

                case WriteResult::writeFailed:
                    return "The update files could not be written.";

                case WriteResult::fileUnreadable:
                    return juce::String (fileName) + " could not be read, so it is left as it is.";
            }

            return {};
        }

        bool isRedirectStatus (int status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }

        /** Keeps this module loaded until the process ends: a host that unloads it then cannot
            pull the code from under a worker that is still finishing. */
        void keepModuleLoaded()
        {
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
            static const bool pinned = [] {
                Dl_info info {};

                if (::dladdr (reinterpret_cast<const void*> (&keepModuleLoaded), &info) == 0 || info.dli_fname == nullptr)
                    return false;

                // The module is already loaded: this only raises its count and marks it as never
                // to be unloaded. The handle is kept for the same reason.
                return ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
            }();

            juce::ignoreUnused (pinned);
#endif
        }

        /** Workers that were still busy when their service went (waiting for a server, in a
            parse). They are never killed: they are kept here, already asked to stop, and deleted
            once they have ended; whatever they use they own. The module then stays loaded until
            the process ends, when the wait for them is bounded too. */
        class WorkerHolder
        {
        public:
            static WorkerHolder& get()
            {
                static WorkerHolder holder;
                return holder;
            }

            /** A worker that was idle when its service went ends within moments (it records its
                unwritten skips, waiting for the lock at most stopLockWaitMs, and returns), and the
                wait at unload covers it. One that was busy may go on for the length of a request:
                only then is the module kept loaded. */
            void adopt (std::unique_ptr<juce::Thread> thread, bool wasBusy)
            {
                if (wasBusy)
                    keepModuleLoaded();

                const std::lock_guard<std::mutex> guard (mutex);

                threads.erase (std::remove_if (threads.begin(), threads.end(),
                                               [] (const auto& t) { return ! t->isThreadRunning(); }),
                               threads.end());
                threads.push_back (std::move (thread));
            }

            int countRunning()
            {
                const std::lock_guard<std::mutex> guard (mutex);
                return (int) std::count_if (threads.begin(), threads.end(),
                                            [] (const auto& t) { return t->isThreadRunning(); });
            }

            ~WorkerHolder()
            {
                const std::lock_guard<std::mutex> guard (mutex);

                for (auto& thread : threads)
                {
                    thread->signalThreadShouldExit();
                    thread->notify();
                }

                const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) Service::shutdownWaitMs;

                for (auto& thread : threads)
                {
                    const auto left = (int) (deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter()));

                    // Should one not end in time, leaking the object is better than killing a
                    // thread that may hold a lock.
                    if (thread->waitForThreadToExit (left))
                        thread.reset();
                    else
                        thread.release();
                }
            }

        private:
            std::mutex mutex;
            std::vector<std::unique_ptr<juce::Thread>> threads;
        };

        /** What the last service of this process knew, so that the next one (the next editor)
            offers the same at once, before its worker has read the files. Message thread only. */
        struct Memory
        {
            juce::String folderKey;
            juce::var feed;
            juce::int64 fetchedAt = 0;
            std::map<juce::String, juce::String> skips;
            std::vector<std::pair<juce::String, juce::String>> unconfirmedSkips;
        };

        Memory& memory()
        {
            static Memory m;
            return m;
        }

        // The update folder as configured: an environment read, no file access.
        juce::String currentFolderKey()
        {
            return juce::SystemStats::getEnvironmentVariable ("VALMORIN_UPDATE_DIR", {});
        }
    } // namespace

    //==============================================================================
    /** The service's thread: every file access and every request to the server happens here. It
        takes requests from a queue and sleeps while there are none. */
    class Service::Worker : public juce::Thread
    {
    public:
        explicit Worker (std::shared_ptr<Mailbox> sharedMailbox)
            : juce::Thread ("Valmorin update service"),
              mailbox (std::move (sharedMailbox))
        {
        }

        ~Worker() override
        {
            requestStop();
            waitForThreadToExit (-1); // only ever reached once the thread has ended
        }

        struct Request
        {
            int pass = 0; // a checkIfDue request
            juce::String feedUrl;
            int skipSequence = 0; // a skip
            juce::String productKey, version;
        };

        void post (Request request)
        {
            {
                const std::lock_guard<std::mutex> guard (requestMutex);
                requests.push_back (std::move (request));
            }

            notify();
        }

        /** Asks the thread to exit: it ends a wait for the lock or for requests at once, and a
            request to the server at its next step. An open request is not broken off from here:
            the framework's HTTP stream cannot be cancelled from another thread without racing
            with its reader. Its own time-outs (connection, and too little data for as long) end
            it. */
        void requestStop()
        {
            signalThreadShouldExit();
            notify();
        }

        /** False only while the thread waits for requests with nothing under way. */
        bool isBusy() const noexcept { return busy.load(); }

        void run() override
        {
            markUpdateWorkerThread();

            for (;;)
            {
                busy = true;
                std::vector<Request> taken;

                {
                    const std::lock_guard<std::mutex> guard (requestMutex);
                    taken.swap (requests);
                }

                int pass = 0;
                juce::String feedUrl;
                bool skipsTakenNow = false;

                for (auto& r : taken)
                {
                    if (r.skipSequence > 0)
                    {
                        unwrittenSkips[r.productKey] = r.version;
                        skipsTaken = r.skipSequence;
                        skipsTakenNow = true;
                    }
                    else
                    {
                        pass = r.pass;
                        feedUrl = r.feedUrl;
                    }
                }

                // When the skips cannot be recorded, they stay here for the next occasion: the
                // next request, or the next retry while the worker has nothing else to do.
                const bool hadUnwrittenSkips = ! unwrittenSkips.empty();
                bool lockAvailable = true;

                if (hadUnwrittenSkips)
                    lockAvailable = writeSkips (false);

                // A worker asked to stop (its service gone, perhaps the host ending) has no next
                // occasion: skips it could not record for a busy lock wait for it once more, for a
                // bounded time that the wait for ending workers covers.
                if (threadShouldExit())
                {
                    if (! unwrittenSkips.empty() && ! lockAvailable)
                        writeSkips (true);

                    return;
                }

                if (pass != 0)
                {
                    runPass (pass, feedUrl, lockAvailable);
                    continue;
                }

                if (skipsTakenNow || hadUnwrittenSkips)
                {
                    Report report;
                    fillSkipProgress (report);
                    deliver (std::move (report));
                }

                // Idle from here, unless a request came in meanwhile: requestStop is called only
                // after the last post, and a stop request is seen before any work begins.
                {
                    const std::lock_guard<std::mutex> guard (requestMutex);
                    busy = ! requests.empty();
                }

                wait (unwrittenSkips.empty() ? -1 : skipRetryMs);
            }
        }

        /** How often a worker with skips it could not record tries again while idle. */
        static constexpr int skipRetryMs = 30'000;

        /** How long a stopping worker waits for the lock to record its last skips. */
        static constexpr int stopLockWaitMs = 1500;
        static_assert (stopLockWaitMs < Service::shutdownWaitMs);

    private:
        // Records the skips not yet in "state.json". False when the lock was busy. A stopping
        // worker's wait is not cut short by its stop request, only bounded.
        bool writeSkips (bool stopping)
        {
            const auto result = stopping ? skipVersions (unwrittenSkips, nullptr, stopLockWaitMs)
                                         : skipVersions (unwrittenSkips, this);

            if (result == WriteResult::lockBusy)
                return false;

            skipProblem = writeProblemText (result, "state.json");

            if (result == WriteResult::written)
            {
                unwrittenSkips.clear();
                skipsWritten = skipsTaken;

                // The settings took the write, so they read again.
                stateUnreadable = false;
            }

            return true;
        }

        void fillSkipProgress (Report& report) const
        {
            report.skipsAnswered = skipsTaken;
            report.skipsWritten = skipsWritten;
            report.filesError = skipProblem.isNotEmpty() ? skipProblem
                                : stateUnreadable        ? writeProblemText (WriteResult::fileUnreadable, "state.json")
                                                         : cacheProblem;
        }

        // One checkIfDue request: reads the files, then checks when a check is due.
        void runPass (int pass, const juce::String& feedUrl, bool lockAvailable)
        {
            Report files;
            UpdateFiles content;
            const auto folder = getStateDirectory().getFullPathName();
            const auto now = juce::Time::currentTimeMillis();

            const auto isDue = [&folder, now] (const UpdateFiles& read) {
                const auto lastFetch = readStoredTime (read.cache["fetchedAt"]);
                const auto lastAttempt = juce::jmax (readStoredTime (read.cache["attemptedAt"]),
                                                     unrecordedAttempts().get (folder));
                return isUpdateCheckEnabled (read.state)
                       && now - lastFetch >= successInterval && now - lastAttempt >= attemptInterval;
            };

            // When the lock cannot be had (or could not just before), nothing is known: no check
            // starts, and the next request tries again.
            if (! lockAvailable || ! readUpdateFiles (content, this, isDue, now))
            {
                fillSkipProgress (files);
                files.passFinished = pass;
                deliver (std::move (files));
                return;
            }

            const auto cached = isJsonObject (content.cache) ? content.cache["feed"] : juce::var();

            // A settings file that cannot be read counts as the defaults until it can be read
            // again; it is never written meanwhile.
            stateUnreadable = content.stateUnreadable;

            files.filesRead = true;
            files.skipsTaken = skipsTaken;
            files.skips = getSkippedVersions (content.state);

            for (const auto& [productKey, version] : unwrittenSkips)
                files.skips[productKey] = version;

            if (isFeedValid (cached))
            {
                files.cachedFeed = cached;
                files.cachedAt = toInt64OrZero (content.cache["fetchedAt"]);
            }

            // A due check was recorded as an attempt as it was claimed: should it never finish
            // (the editor closes while the server is silent), the hour's rest still holds.
            const bool due = content.claimed;

            if (due)
            {
                unrecordedAttempts().note (folder, content.claimResult, now);
                cacheProblem = writeProblemText (content.claimResult, "feed.json");
            }

            content = {};
            fillSkipProgress (files);

            if (! due)
            {
                files.passFinished = pass;
                deliver (std::move (files));
                return;
            }

            deliver (std::move (files));

            Report result;
            check (feedUrl, folder, result);

            if (threadShouldExit())
                return;

            fillSkipProgress (result);
            result.passFinished = pass;
            deliver (std::move (result));
        }

        void check (const juce::String& feedUrl, const juce::String& folder, Report& result)
        {
            juce::String error;
            juce::MemoryBlock body;
            auto address = feedUrl;

            // Redirects are followed here rather than by the HTTP layer, so that every hop is held
            // to the address policy.
            for (int hop = 0;; ++hop)
            {
                auto request = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
                request->withConnectionTimeout (connectionTimeoutMs)
                    .withNumRedirectsToFollow (0)
                    .withExtraHeaders ("Accept: application/json\r\nCache-Control: no-cache\r\n");

                juce::String nextAddress;
                fetchOnce (*request, address, hop, error, body, nextAddress);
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

            body.reset();

            if (threadShouldExit())
                return;

            // Skipped when the lock cannot be had: the answer is still offered, only not cached.
            const auto recorded = recordFetchAttempt (now, error.isEmpty() ? parsed : juce::var(), this);

            if (recorded != WriteResult::lockBusy)
            {
                unrecordedAttempts().note (folder, recorded, now);
                cacheProblem = writeProblemText (recorded, "feed.json");
            }

            result.checked = true;
            result.fetchedFeed = error.isEmpty() ? parsed : juce::var();
            result.error = error;
            result.checkedAt = now;
        }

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
                    error = unreachableText (address);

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

        void deliver (Report&& report)
        {
            const juce::ScopedLock sl (mailbox->lock);

            if (mailbox->owner != nullptr)
                mailbox->owner->receive (std::move (report));
        }

        std::shared_ptr<Mailbox> mailbox;

        std::mutex requestMutex;
        std::vector<Request> requests;

        std::atomic<bool> busy { true };

        // Worker-thread state.
        std::map<juce::String, juce::String> unwrittenSkips;
        int skipsTaken = 0, skipsWritten = 0;
        juce::String skipProblem, cacheProblem; // why the last write of each file failed
        bool stateUnreadable = false;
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
        : folderKey (currentFolderKey()),
          mailbox (std::make_shared<Mailbox>())
    {
        mailbox->owner = this;

        auto& m = memory();

        if (m.folderKey == folderKey)
        {
            feed = m.feed;
            fetchedAt = m.fetchedAt;
            storedSkips = m.skips;

            // Skips the previous service's worker may not have recorded: recorded again.
            for (const auto& [productKey, version] : m.unconfirmedSkips)
                skipVersion (productKey, version);
        }
    }

    Service::~Service()
    {
        {
            const juce::ScopedLock sl (mailbox->lock);
            mailbox->owner = nullptr;
        }

        cancelPendingUpdate();

        auto& m = memory();
        m.folderKey = folderKey;
        m.feed = feed;
        m.fetchedAt = fetchedAt;
        m.skips = storedSkips;
        m.unconfirmedSkips.clear();

        for (const auto& skip : recentSkips)
            m.unconfirmedSkips.emplace_back (skip.productKey, skip.version);

        // The worker is never waited for here, on the host's UI thread: asked to stop, it is
        // handed to the holder, which deletes it once it has ended.
        if (worker != nullptr)
        {
            worker->requestStop();
            const bool wasBusy = worker->isBusy();
            WorkerHolder::get().adopt (std::move (worker), wasBusy);
        }
    }

    void Service::addListener (Listener* listener) { listeners.add (listener); }
    void Service::removeListener (Listener* listener) { listeners.remove (listener); }

    juce::String Service::getLastError() const { return lastError; }
    juce::String Service::getFilesError() const { return filesError; }
    juce::int64 Service::getFeedTime() const { return fetchedAt; }

    int Service::getUnfinishedWorkerCount()
    {
        return WorkerHolder::get().countRunning();
    }

    bool Service::isIdle() const noexcept
    {
        return ! busy.load() && skipsAnswered == skipsPosted;
    }

    bool Service::startWorker()
    {
        if (worker != nullptr)
            return true;

        auto created = std::make_unique<Worker> (mailbox);

        if (! created->startThread (juce::Thread::Priority::low))
        {
            lastError = "Could not start the update check.";
            return false;
        }

        worker = std::move (created);
        return true;
    }

    void Service::checkIfDue()
    {
        if (busy.load())
            return;

        if (! startWorker())
            return;

        busy.exchange (true);
        Worker::Request request;
        request.pass = ++passesPosted;
        request.feedUrl = getFeedUrl();
        worker->post (std::move (request));
    }

    void Service::skipVersion (const juce::String& productKey, const juce::String& version)
    {
        if (productKey.isEmpty())
            return;

        recentSkips.push_back ({ ++skipsPosted, productKey, version });

        if (! startWorker())
        {
            skipsAnswered = skipsPosted;
            return;
        }

        Worker::Request request;
        request.skipSequence = skipsPosted;
        request.productKey = productKey;
        request.version = version;
        worker->post (std::move (request));
    }

    void Service::receive (Report&& report)
    {
        {
            const juce::ScopedLock sl (reportLock);
            reports.push_back (std::move (report));
        }

        triggerAsyncUpdate();
    }

    void Service::handleAsyncUpdate()
    {
        std::vector<Report> taken;

        {
            const juce::ScopedLock sl (reportLock);
            taken.swap (reports);
        }

        bool filesRead = false, checked = false;
        const auto previousFilesError = filesError;

        for (auto& report : taken)
        {
            skipsAnswered = juce::jmax (skipsAnswered, report.skipsAnswered);
            skipsWritten = juce::jmax (skipsWritten, report.skipsWritten);
            filesError = report.filesError;

            if (report.filesRead)
            {
                filesRead = true;
                storedSkips = std::move (report.skips);
                skipsReadBack = juce::jmax (skipsReadBack, report.skipsTaken);

                if (report.cachedAt > fetchedAt && isFeedValid (report.cachedFeed))
                {
                    feed = report.cachedFeed;
                    fetchedAt = report.cachedAt;
                }
            }

            if (report.checked)
            {
                checked = true;
                lastError = report.error;

                if (report.error.isEmpty() && isFeedValid (report.fetchedFeed))
                {
                    feed = report.fetchedFeed;
                    fetchedAt = report.checkedAt;
                }
            }

            if (report.passFinished != 0 && report.passFinished == passesPosted)
                busy.exchange (false);
        }

        // A skip made here is let go once it is both in the file and in what was read back; until
        // then it stands over what the files say, and goes on to the next service of this
        // process should this one go first.
        const auto settled = juce::jmin (skipsWritten, skipsReadBack);
        recentSkips.erase (std::remove_if (recentSkips.begin(), recentSkips.end(),
                                           [settled] (const Skip& s) { return s.sequence <= settled; }),
                           recentSkips.end());

        const bool filesStatusChanged = filesError != previousFilesError;

        // GCC 12 mistakes the framework's iterator bookkeeping in ListenerList::call for a
        // dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        if (filesRead)
            listeners.call ([] (Listener& l) { l.updateFilesRead(); });

        if (checked)
            listeners.call ([] (Listener& l) { l.updateCheckFinished(); });

        if (filesStatusChanged)
            listeners.call ([] (Listener& l) { l.updateFilesStatusChanged(); });
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic pop
#endif
    }

    juce::String Service::getSkippedVersion (const juce::String& productKey) const
    {
        for (auto it = recentSkips.rbegin(); it != recentSkips.rend(); ++it)
            if (it->productKey == productKey)
                return it->version;

        const auto stored = storedSkips.find (productKey);
        return stored != storedSkips.end() ? stored->second : juce::String();
    }

    UpdateInfo Service::findUpdate (const juce::String& productKey, const juce::String& installedVersion)
    {
        auto info = parseUpdateInfo (feed, productKey, getPlatformKey());

        if (! info.isValid() || compareVersions (info.version, installedVersion) <= 0)
            return {};

        if (! info.critical && hidesVersion (getSkippedVersion (productKey), info.version))
            return {};

        return info;
    }
} // namespace vmupdate
