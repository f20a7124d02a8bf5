/*
 * Exercises the shared update service against a loopback HTTP server and a per-test folder holding
 * feed.json and state.json. Each test points the sandbox at a feed URL, takes the shared Service,
 * registers a CountingListener, calls checkIfDue and pumps the message loop until the check or the
 * worker's report has finished. It then inspects the error text, the listener counts, the offer
 * from findUpdate and the files on disk. runCheck wraps that sequence for the tables of server
 * answers that must be rejected or accepted. Other tests cover caching between editors, the due
 * rule, skipped versions and destroying the service while its worker is still blocked on the
 * server.
 */
#include <gtest/gtest.h>

#include "support/LoopbackHttpServer.h"
#include "support/MessageLoop.h"
#include "support/UpdateFolderTest.h"
#include "update/UpdateService.h"
#include "update/UpdateState.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <limits>

using namespace vmupdate;
using MessageLoop::pumpUntil;

namespace
{
    // One hour in milliseconds (60 × 60 × 1000), the unit of juce::Time::currentTimeMillis and of
    // the times stored in feed.json.
    constexpr juce::int64 hour = 3'600'000;

    // Counts both callbacks and latches onMessageThread to false if any callback arrives on
    // another thread; because of the &&, one off-thread call keeps it false for good.
    struct CountingListener : Service::Listener
    {
        void updateCheckFinished() override
        {
            ++calls;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        void updateFilesRead() override
        {
            ++filesReads;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        int calls = 0; // checks finished
        int filesReads = 0;
        // Starts true, so a listener that is never called still passes the message-thread check.
        bool onMessageThread = true;
    };

    // Runs the message loop until the service's worker has reported back on every request.
    bool waitUntilIdle (Service& service)
    {
        // pumpUntil gives up after 30000 ms and returns false, which callers turn into a failed
        // ASSERT instead of a hang.
        return pumpUntil ([&] { return service.isIdle(); }, 30000);
    }

    juce::String unreachableText (const juce::String& host)
    {
        // The exact text the service is expected to report when the host cannot be reached; tests
        // compare it whole, so it must stay word for word in step with the service.
        return "Could not reach " + host + ". Check your internet connection.";
    }

    std::string feedText (const juce::String& version, bool critical = false)
    {
        // A schema-1 feed whose product "brisvane" has an entry under this platform's key with the
        // given version and a relative download URL, plus an "unrelated" product that lets a test
        // see the cache keeps the whole feed. The first test expects the relative URL resolved
        // against makerSiteAddress.
        return (R"({"schema":1,"products":{"brisvane":{"name":"Brisvane","critical":)" + juce::String (critical ? "true" : "false")
                + R"(,"notes":["Quieter tube"],")" + getPlatformKey() + R"(":{"version":")" + version
                + R"(","url":"/downloads/brisvane.tar.gz"}},"unrelated":{"win":{}}}})")
            .toStdString();
    }

    // The text padded with spaces before its closing brace to the given size.
    std::string padTo (std::string text, size_t size)
    {
        // Inserts size - text.size() spaces just before the last character, so the JSON stays
        // valid and ends up exactly size bytes; size must be at least text.size(). For example, a
        // 300-byte feed padded to 1024 * 1024 gets 1,048,276 spaces.
        text.insert (text.size() - 1, size - text.size(), ' ');
        return text;
    }

    // Fixture whose folder, writeText and useFreshFolder come from UpdateFolderTest; it adds
    // helpers for the cached feed file.
    class UpdateServiceTest : public UpdateFolderTest
    {
    protected:
        void writeFeedFile (const juce::String& text)
        {
            writeText ("feed.json", text);
        }

        void writeCachedFeed (juce::int64 fetchedAt, const std::string& feed)
        {
            // Mirrors the layout the service writes: attemptedAt and fetchedAt set to the same
            // time and the feed embedded as raw JSON, not as a quoted string, so a test can age or
            // replace the cache.
            writeFeedFile ("{\"attemptedAt\":" + juce::String (fetchedAt) + ",\"fetchedAt\":" + juce::String (fetchedAt)
                           + ",\"feed\":" + juce::String (feed) + "}");
        }

        juce::var feedFile() const
        {
            // Reads feed.json as it is on disk; tests check its keys and their order with
            // jsonKeysOf.
            return juce::JSON::parse (folder.getChildFile ("feed.json").loadFileAsString());
        }
    };

    // What runCheck captures after one check; requests and seen stay empty when no server runs.
    struct CheckOutcome
    {
        juce::String error;
        int requests = 0;
        int listenerCalls = 0;
        juce::var feedFile;
        UpdateInfo offer;
        std::vector<LoopbackHttpServer::Request> seen;
    };
} // namespace

//==============================================================================
class UpdateServiceChecks : public UpdateServiceTest
{
protected:
    // One complete check in a fresh folder against a server running the handler (or, without a
    // handler, against a loopback port this process holds, where nothing listens).
    CheckOutcome runCheck (LoopbackHttpServer::Handler handler)
    {
        // A fresh folder has no feed.json, so every case starts with a check that is due.
        useFreshFolder();
        CheckOutcome outcome;

        std::unique_ptr<LoopbackHttpServer> server;

        if (handler != nullptr)
        {
            // The server is built only for a non-null handler; the null case goes to a held port
            // where the connection is refused.
            server = std::make_unique<LoopbackHttpServer> (std::move (handler));
            EXPECT_TRUE (server->isListening());
            UpdateSandbox::useFeed (server->url ("/updates.json"));
        }
        else
        {
            UpdateSandbox::useFeed (HeldLoopbackPort::forThisProcess().url ("/updates.json"));
        }

        // The listener is added before checkIfDue so that the finished callback of this check is
        // counted.
        CountingListener listener;
        auto service = Service::getSharedInstance();
        service->addListener (&listener);
        service->checkIfDue();
        // A due check is expected to report running straight after checkIfDue returns, before the
        // loop is pumped.
        EXPECT_TRUE (service->isCheckRunning());
        EXPECT_TRUE (pumpUntil ([&] { return ! service->isCheckRunning(); }, 30000));

        outcome.error = service->getLastError();
        outcome.listenerCalls = listener.calls;
        EXPECT_TRUE (listener.onMessageThread);
        outcome.feedFile = feedFile();
        // Asks as if version 1.4.1 were installed, so a valid offer means the feed held a newer
        // version.
        outcome.offer = service->findUpdate ("brisvane", "1.4.1");

        if (server != nullptr)
        {
            outcome.requests = server->getRequestCount();
            outcome.seen = server->getRequests();
        }

        // The listener is a local, so it is taken off the shared service before it goes out of
        // scope.
        service->removeListener (&listener);
        return outcome;
    }
};

TEST_F (UpdateServiceChecks, ValidFeedIsCachedOfferedAndNotFetchedAgainWithinTwentyHours)
{
    // Taken before the check so the stored fetchedAt can be bounded from below.
    const auto before = juce::Time::currentTimeMillis();
    const auto outcome = runCheck ([] (const auto&) { return LoopbackHttpServer::Response::withBody (feedText ("1.5.0")); });

    EXPECT_EQ (outcome.error, "");
    EXPECT_EQ (outcome.requests, 1);
    EXPECT_EQ (outcome.listenerCalls, 1);
    EXPECT_EQ (outcome.offer.version, "1.5.0");
    EXPECT_EQ (outcome.offer.url, juce::String (makerSiteAddress) + "/downloads/brisvane.tar.gz");

    ASSERT_EQ (outcome.seen.size(), 1u);
    EXPECT_EQ (outcome.seen[0].method, "GET");
    EXPECT_EQ (outcome.seen[0].target, "/updates.json");
    EXPECT_EQ (outcome.seen[0].headers["Accept"], "application/json");
    EXPECT_EQ (outcome.seen[0].headers["Cache-Control"], "no-cache");

    // The exact key list and order: a successful check writes the attempt, the fetch time and the
    // feed.
    EXPECT_EQ (jsonKeysOf (outcome.feedFile), juce::StringArray ({ "attemptedAt", "fetchedAt", "feed" }));
    const auto fetchedAt = (juce::int64) outcome.feedFile["fetchedAt"];
    EXPECT_EQ ((juce::int64) outcome.feedFile["attemptedAt"], fetchedAt);
    EXPECT_GE (fetchedAt, before);
    EXPECT_TRUE (outcome.feedFile["feed"]["products"]["unrelated"].isObject()); // cached whole

    // A later editor offers it at once, before its service's worker has read the files, and does
    // not fetch again.
    LoopbackHttpServer server ([] (const auto&) { return LoopbackHttpServer::Response::withBody (feedText ("1.6.0")); });
    // A second server answering 1.6.0, so any fetch after this point would show up as a different
    // offer.
    UpdateSandbox::useFeed (server.url ("/updates.json"));

    {
        CountingListener listener;
        auto service = Service::getSharedInstance();
        service->addListener (&listener);
        EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");
        service->checkIfDue();
        ASSERT_TRUE (waitUntilIdle (*service));
        // One files read and no finished check: the worker read the cache, found no check due and
        // made no request.
        EXPECT_EQ (listener.filesReads, 1);
        EXPECT_EQ (listener.calls, 0);
        EXPECT_EQ (server.getRequestCount(), 0);
        EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");
        service->removeListener (&listener);
    }

    // Once twenty hours have passed, the next editor checks again.
    writeCachedFeed (juce::Time::currentTimeMillis() - 20 * hour - 60'000, feedText ("1.5.0"));
    // The cache rewritten just above is twenty hours and one minute old, just past the limit, so
    // this service fetches from the new server and adopts 1.6.0.
    auto service = Service::getSharedInstance();
    service->checkIfDue();
    EXPECT_TRUE (service->isCheckRunning());
    EXPECT_TRUE (pumpUntil ([&] { return ! service->isCheckRunning(); }, 30000));
    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.6.0");
}

TEST_F (UpdateServiceChecks, FailedChecksKeepTheOldFeedAndRecordOnlyTheAttempt)
{
    using Response = LoopbackHttpServer::Response;
    const auto unreachable = unreachableText ("127.0.0.1");
    const juce::String unreadable = "The update feed could not be read.";

    // requests is how many requests the server must have seen; 0 for the case without a server.
    struct Case
    {
        const char* label;
        LoopbackHttpServer::Handler handler;
        juce::String error;
        int requests;
    };

    // clang-format off
    const Case cases[] = {
        { "404", [] (const auto&) { return Response::withBody ("{\"schema\":1,\"products\":{}}", 404); }, "The update server answered 404.", 1 },
        { "204", [] (const auto&) { return Response::withStatus (204); }, "The update server answered 204.", 1 },
        { "304", [] (const auto&) { return Response::withStatus (304); }, "The update server answered 304.", 1 },
        { "500", [] (const auto&) { return Response::withBody ("oops", 500); }, "The update server answered 500.", 1 },
        { "empty body", [] (const auto&) { return Response::withBody (""); }, unreadable, 1 },
        { "not JSON", [] (const auto&) { return Response::withBody ("<html></html>"); }, unreadable, 1 },
        { "schema 2", [] (const auto&) { return Response::withBody ("{\"schema\":2,\"products\":{}}"); }, unreadable, 1 },
        { "a mebibyte of brackets", [] (const auto&) { return Response::withBody (std::string (1024 * 1024, '[')); }, unreadable, 1 },
        { "one byte over a mebibyte", [] (const auto&) { return Response::withBody (padTo (feedText ("1.5.0"), 1024 * 1024 + 1)); },
          "The update feed is unexpectedly large.", 1 },
        { "redirect to another loopback address", [] (const LoopbackHttpServer::Request& r) {
              return Response::redirect (302, "http://127.0.0.2:" + r.headers["Host"].fromFirstOccurrenceOf (":", false, false) + "/updates.json"); },
          "The update server answered 302.", 1 },
        { "redirect through user-info", [] (const LoopbackHttpServer::Request& r) {
              return r.target == "/updates.json" ? Response::redirect (301, "http://127.0.0.1:@" + r.headers["Host"] + "/moved")
                                                 : Response::withBody (feedText ("9.0.0")); },
          "The update server answered 301.", 1 },
        { "redirect to another scheme", [] (const LoopbackHttpServer::Request& r) {
              // A redirect that leaves http for ftp is refused rather than followed.
              return Response::redirect (307, "ftp://" + r.headers["Host"] + "/updates.json"); },
          "The update server answered 307.", 1 },
        { "redirect without a target", [] (const auto&) { auto r = Response::withStatus (302); r.body = "x"; return r; },
          "The update server answered 302.", 1 },
        { "four redirects", [] (const LoopbackHttpServer::Request& r) {
              // Every answer redirects to the same target with an x appended, so it never ends;
              // four requests are expected before the service stops and reports the last 302. With
              // the accepted three-redirect case, which also makes four requests, this sets the
              // limit at three redirects followed.
              return Response::redirect (302, r.target + "x"); },
          "The update server answered 302.", 4 },
        { "nothing listening", nullptr, unreachable, 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // SCOPED_TRACE tags any failure inside the loop with the case label.
        SCOPED_TRACE (c.label);
        const auto outcome = runCheck (c.handler);

        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (outcome.requests, c.requests);
        // Every failed check still calls the listener exactly once.
        EXPECT_EQ (outcome.listenerCalls, 1);
        EXPECT_FALSE (outcome.offer.isValid());
        // A failed check only records the attempt: no fetchedAt and no feed are written, and with
        // a fresh folder there is no earlier feed to keep.
        EXPECT_EQ (jsonKeysOf (outcome.feedFile), juce::StringArray ({ "attemptedAt" }));
        EXPECT_GT ((juce::int64) outcome.feedFile["attemptedAt"], 0);
    }
}

TEST_F (UpdateServiceChecks, AcceptedAnswers)
{
    using Response = LoopbackHttpServer::Response;

    // offered is the version findUpdate should return, or an empty string when nothing is offered.
    struct Case
    {
        const char* label;
        LoopbackHttpServer::Handler handler;
        int requests;
        const char* offered;
    };

    // clang-format off
    const Case cases[] = {
        { "exactly one mebibyte", [] (const auto&) { return Response::withBody (padTo (feedText ("1.5.0"), 1024 * 1024)); }, 1, "1.5.0" },
        { "relative redirect on the loopback", [] (const LoopbackHttpServer::Request& r) {
              // A relative Location is resolved against the loopback server that sent it, so the
              // second request reaches /moved.json and gets 1.5.2.
              return r.target == "/updates.json" ? Response::redirect (307, "/moved.json") : Response::withBody (feedText ("1.5.2")); },
          2, "1.5.2" },
        { "three redirects", [] (const LoopbackHttpServer::Request& r) {
              return r.target.length() < 16 ? Response::redirect (301, "http://localhost:" + r.headers["Host"].fromFirstOccurrenceOf (":", false, false) + r.target + "x")
                                             : Response::withBody (feedText ("1.5.3")); },
          4, "1.5.3" },
        { "feed without this product", [] (const auto&) { return Response::withBody ("{\"schema\":1,\"products\":{\"other\":{}}}"); }, 1, "" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto outcome = runCheck (c.handler);

        EXPECT_EQ (outcome.error, "");
        EXPECT_EQ (outcome.requests, c.requests);
        EXPECT_EQ (outcome.listenerCalls, 1);
        EXPECT_EQ (outcome.offer.version, juce::String (c.offered));
        // Every accepted answer leaves the full cache layout, including the case that offers
        // nothing.
        EXPECT_EQ (jsonKeysOf (outcome.feedFile), juce::StringArray ({ "attemptedAt", "fetchedAt", "feed" }));
    }
}

//==============================================================================
TEST_F (UpdateServiceTest, DestroyingTheServiceDuringASlowAnswerReturnsAtOnce)
{
    // Reading a feed takes a few milliseconds at most, whatever its shape (the feed benchmark);
    // what can hold the worker up is the server.
    struct Case
    {
        const char* label;
        std::string body;
        // Server behaviour per case; these cases use -1 for no stall and 0 for no trickle.
        int delayMs, stallAfterBytes, trickleIntervalMs;
    };
    const Case cases[] = {
        { "server silent before answering", feedText ("1.5.0"), 30000, -1, 0 },
        { "body stalls part-way", feedText ("1.5.0"), 0, 10, 0 },
        { "body trickles in a byte at a time", feedText ("1.5.0"), 0, -1, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        useFreshFolder();
        // attemptedAt 5 lies far in the past, so a check is due; "mine" is an unknown key that the
        // service's write must keep.
        const juce::String before = R"({"attemptedAt":5,"mine":"keep"})";
        writeFeedFile (before);

        // The case is captured by value, so the handler owns its copy of the body for as long as
        // the server holds it.
        auto server = std::make_unique<LoopbackHttpServer> ([c] (const auto&) {
            auto response = LoopbackHttpServer::Response::withBody (c.body);
            response.delayMs = c.delayMs;
            response.stallAfterBytes = c.stallAfterBytes;
            response.trickleIntervalMs = c.trickleIntervalMs;
            return response;
        });
        UpdateSandbox::useFeed (server->url ("/updates.json"));

        CountingListener listener;
        auto service = Service::getSharedInstance();
        service->addListener (&listener);
        service->checkIfDue();
        ASSERT_TRUE (service->isCheckRunning());
        // Waiting for the request to reach the server makes sure the worker is really blocked
        // before the service goes.
        ASSERT_TRUE (server->waitForRequests (1, 10000));

        // The worker now waits for the answer's head, or reads a body that does not end.
        if (c.delayMs == 0)
        {
            // For the stall and trickle cases the head has arrived, so this waits until the server
            // is holding the body back.
            ASSERT_TRUE (server->waitForHolds (1, 10000));
        }

        // The service goes while its worker is still held by the server: it did not wait for it.
        service.reset();
        // The worker outlives the destroyed service and is still counted as unfinished.
        EXPECT_EQ (Service::getUnfinishedWorkerCount(), 1);

        // The server lets the connection go at last (else the connection's time-outs end the
        // request). Once the worker has ended, nothing was handed over, and the file holds only
        // the attempt, recorded as the check began, beside what was there.
        server.reset();
        // Releasing the server frees the blocked worker; the loop is pumped until it has ended.
        ASSERT_TRUE (pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 30000));
        EXPECT_EQ (listener.calls, 0);
        EXPECT_EQ (listener.filesReads, 0); // the service was gone before it came back
        const auto after = feedFile();
        EXPECT_EQ (jsonKeysOf (after), juce::StringArray ({ "attemptedAt", "mine" }));
        // The attempt time was rewritten when the check began, so it has moved past the old value
        // of 5.
        EXPECT_GT ((juce::int64) after["attemptedAt"], 5);
        EXPECT_EQ (after["mine"].toString(), "keep");
    }
}

TEST_F (UpdateServiceTest, OnlyOneCheckRunsAtATime)
{
    LoopbackHttpServer server ([] (const auto&) {
        auto response = LoopbackHttpServer::Response::withBody (feedText ("1.5.0"));
        // The half-second delay keeps the first check running while the second editor arrives.
        response.delayMs = 500;
        return response;
    });
    UpdateSandbox::useFeed (server.url ("/updates.json"));

    CountingListener first, second;
    auto service = Service::getSharedInstance();
    service->addListener (&first);
    service->checkIfDue();
    ASSERT_TRUE (service->isCheckRunning());

    // A second editor opening meanwhile shares the service and its running check.
    auto other = Service::getSharedInstance();
    EXPECT_EQ (other.get(), service.get());
    other->addListener (&second);
    // No second request is started; both listeners get the one finished callback of the shared
    // check.
    other->checkIfDue();

    EXPECT_TRUE (pumpUntil ([&] { return ! service->isCheckRunning(); }, 30000));

    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (other->findUpdate ("brisvane", "1.4.1").version, "1.5.0");
    service->removeListener (&first);
    other->removeListener (&second);
}

TEST_F (UpdateServiceTest, DisabledChecksStillOfferTheCachedFeed)
{
    LoopbackHttpServer server ([] (const auto&) { return LoopbackHttpServer::Response::withBody (feedText ("1.6.0")); });
    UpdateSandbox::useFeed (server.url ("/updates.json"));
    // Checks are switched off in state.json, so even a long overdue cache must not lead to a
    // request.
    ASSERT_TRUE (folder.getChildFile ("state.json").replaceWithText (R"({"enabled":false})"));
    // 1000 ms after the epoch, far beyond twenty hours old.
    writeCachedFeed (1000, feedText ("1.5.0")); // long overdue

    CountingListener listener;
    auto service = Service::getSharedInstance();
    service->addListener (&listener);
    service->checkIfDue();
    ASSERT_TRUE (waitUntilIdle (*service));

    // The files are still read once and the cached feed offered, yet no check runs.
    EXPECT_EQ (listener.filesReads, 1);
    EXPECT_EQ (listener.calls, 0); // no check ran
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");
    service->removeListener (&listener);
}

TEST_F (UpdateServiceTest, AdoptsOnlyNewerValidFeedsCachedByOthers)
{
    // Any fetch here would fail against the held port, so every offer below must come from
    // feed.json.
    UpdateSandbox::useFeed (HeldLoopbackPort::forThisProcess().url ("/updates.json"));
    const auto now = juce::Time::currentTimeMillis();

    writeCachedFeed (now - hour, feedText ("1.5.0"));
    CountingListener listener;
    auto service = Service::getSharedInstance();
    service->addListener (&listener);
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid()); // the files are not read yet
    service->checkIfDue();
    ASSERT_TRUE (waitUntilIdle (*service));
    EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");

    struct Step
    {
        const char* label;
        juce::int64 fetchedAt;
        std::string feed;
        const char* offered;
    };
    // A cached feed is adopted only when its fetchedAt is later than the one held and the feed is
    // valid: the older, the equal and the schema-2 steps leave 1.6.0 in place.
    const Step steps[] = {
        { "newer", now - hour / 2, feedText ("1.6.0"), "1.6.0" },
        { "older", now - 2 * hour, feedText ("1.7.0"), "1.6.0" },
        { "equal", now - hour / 2, feedText ("1.8.0"), "1.6.0" },
        { "newer but not a valid feed", now - 60'000, R"({"schema":2,"products":{}})", "1.6.0" },
        { "newer again", now - 30'000, feedText ("1.9.0"), "1.9.0" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        writeCachedFeed (step.fetchedAt, step.feed);
        service->checkIfDue(); // what a new editor's pill does
        ASSERT_TRUE (waitUntilIdle (*service));
        EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, juce::String (step.offered));
    }

    // Six files reads: the first read plus one for each of the five steps.
    EXPECT_EQ (listener.filesReads, 6);
    EXPECT_EQ (listener.calls, 0); // every one of these is recent: no check
    service->removeListener (&listener);
}

TEST_F (UpdateServiceTest, SkippedVersionsAreHiddenUnlessCritical)
{
    UpdateSandbox::useFeed (HeldLoopbackPort::forThisProcess().url ("/updates.json"));
    const auto now = juce::Time::currentTimeMillis();

    writeCachedFeed (now - hour, feedText ("1.5.0"));
    // state.json already skips a version of another product; that entry must survive later writes.
    writeText ("state.json", R"({"enabled":true,"skipped":{"other":"3.0"}})");
    auto service = Service::getSharedInstance();
    service->checkIfDue();
    ASSERT_TRUE (waitUntilIdle (*service));
    EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");
    // Installed 1.5.0 equals the offer and 1.6 is newer than it, so neither gets an offer; "other"
    // is not in the feed at all.
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.5.0").isValid());
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.6").isValid());
    EXPECT_FALSE (service->findUpdate ("other", "0.1").isValid());

    // Hidden at once; the worker records it beside the other settings.
    service->skipVersion ("brisvane", "1.5.0");
    // skipVersion hides the offer at once in memory, before the worker has written state.json.
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());
    ASSERT_TRUE (waitUntilIdle (*service));
    const auto state = readJsonFile (folder.getChildFile ("state.json"));
    EXPECT_EQ (state["skipped"]["brisvane"].toString(), "1.5.0");
    EXPECT_EQ (state["skipped"]["other"].toString(), "3.0");
    // The worker's write keeps the existing settings and their key order.
    EXPECT_EQ (jsonKeysOf (state), juce::StringArray ({ "enabled", "skipped" }));

    // Still hidden once the files are read again, and in the next editor's service.
    service->checkIfDue();
    ASSERT_TRUE (waitUntilIdle (*service));
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());
    service.reset();
    service = Service::getSharedInstance();
    EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());

    // The latest choice stands, also when another process made it.
    writeText ("state.json", R"({"skipped":{"brisvane":"1.4.9"}})");
    // Another process rewrote state.json to skip only 1.4.9; once the worker reads it, that file
    // wins over the earlier in-memory skip and 1.5.0 is offered again.
    service->checkIfDue();
    ASSERT_TRUE (waitUntilIdle (*service));
    EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");

    service->skipVersion ("brisvane", "1.5.0");
    // Half an hour is newer than the held cache, so this critical 1.5.0 feed is adopted.
    writeCachedFeed (now - hour / 2, feedText ("1.5.0", true));
    service->checkIfDue();
    ASSERT_TRUE (waitUntilIdle (*service));
    const auto critical = service->findUpdate ("brisvane", "1.4.1");
    // A critical update is offered even though its version is skipped.
    EXPECT_EQ (critical.version, "1.5.0");
    EXPECT_TRUE (critical.critical);
}

TEST_F (UpdateServiceTest, DueRuleTreatsUnusableTimesAsZero)
{
    const auto now = juce::Time::currentTimeMillis();
    const auto at = [] (juce::int64 t) { return juce::String (t); };
    // Used for the most negative time the field can hold.
    const auto minimum = std::numeric_limits<juce::int64>::min();

    struct Case
    {
        const char* label;
        juce::String fetchedAt, attemptedAt;
        bool due;
    };
    // Twenty hours since a success or one hour since an attempt keep a check from being due; times
    // in the future also count as recent. Times that cannot be used (missing, the int64 minimum,
    // huge doubles, strings, null) count as zero, so those cases are due.
    const Case cases[] = {
        { "no times", "", "", true },
        { "success 20 h ago less a minute", at (now - 20 * hour + 60'000), at (now - 20 * hour + 60'000), false },
        { "success 20 h ago and a minute", at (now - 20 * hour - 60'000), at (now - 20 * hour - 60'000), true },
        { "attempt 59 min ago", "0", at (now - hour + 60'000), false },
        { "attempt 61 min ago", "0", at (now - hour - 60'000), true },
        { "success in the future", at (now + hour), "0", false },
        { "attempt in the future", "0", at (now + 2 * hour), false },
        { "most negative times", at (minimum), at (minimum), true },
        { "negative success, recent attempt", "-5", at (now - 60'000), false },
        { "huge doubles", "1e300", "-1e300", true },
        { "texts", "\"abc\"", "\"-3\"", true },
        { "infinite text", "\"1e999\"", "null", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        useFreshFolder();
        UpdateSandbox::useFeed (HeldLoopbackPort::forThisProcess().url ("/updates.json"));

        juce::String text = "{";

        // With no fetchedAt the file is just "{}"; otherwise both fields are written as raw JSON
        // text, so quoted strings and null reach the service as they are.
        if (c.fetchedAt.isNotEmpty())
            text << "\"fetchedAt\":" << c.fetchedAt << ",\"attemptedAt\":" << c.attemptedAt;

        writeFeedFile (text + "}");

        CountingListener listener;
        auto service = Service::getSharedInstance();
        service->addListener (&listener);
        service->checkIfDue();
        ASSERT_TRUE (waitUntilIdle (*service));
        EXPECT_EQ (listener.filesReads, 1);
        // One finished check exactly when the case is due, since the held port makes any due check
        // fail at once.
        EXPECT_EQ (listener.calls, c.due ? 1 : 0);
        service->removeListener (&listener);
    }
}

TEST_F (UpdateServiceTest, FailureTextNamesTheHostThatWasAsked)
{
    // A port this test holds, which no server can bind meanwhile: the redirect's dead end is never
    // the redirecting server itself, nor any other test's server.
    const HeldLoopbackPort nowhere;
    // If the port cannot be held, every case below would mean something else, so the test stops
    // here.
    ASSERT_TRUE (nowhere.isHeld());

    // A live server that sends the check on to a host where nothing listens.
    const auto deadEndUrl = nowhere.localhostUrl ("/updates.json");
    // Every answer redirects to the localhost form of the held port.
    LoopbackHttpServer redirecting ([deadEndUrl] (const auto&) { return LoopbackHttpServer::Response::redirect (302, deadEndUrl); });
    ASSERT_TRUE (redirecting.isListening());

    struct Case
    {
        juce::String feedUrl, host;
    };
    const Case cases[] = {
        { nowhere.url ("/updates.json"), "127.0.0.1" },
        { nowhere.localhostUrl ("/x/updates.json?a=b"), "localhost" },
        { redirecting.url ("/updates.json"), "localhost" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedUrl);
        ASSERT_TRUE (isLoopbackUrl (c.feedUrl));
        useFreshFolder();
        UpdateSandbox::useFeed (c.feedUrl);

        auto service = Service::getSharedInstance();
        service->checkIfDue();
        ASSERT_TRUE (waitUntilIdle (*service));
        EXPECT_EQ (service->getLastError(), unreachableText (c.host));
        // The failure text never mentions the maker's domain, even though the check ran against a
        // loopback feed.
        EXPECT_FALSE (service->getLastError().contains (getMakerDomain()));
    }
}

TEST_F (UpdateServiceTest, TheMessageThreadNeverTouchesTheUpdateFiles)
{
    LoopbackHttpServer server ([] (const auto&) { return LoopbackHttpServer::Response::withBody (feedText ("1.5.0")); });
    UpdateSandbox::useFeed (server.url ("/updates.json"));
    writeText ("state.json", R"({"skipped":{"other":"1.0"}})");
    // The count before any service exists; the message thread's file accesses must not grow from
    // here.
    const auto before = getMessageThreadFileAccessCount();

    {
        CountingListener listener;
        auto service = Service::getSharedInstance();
        service->addListener (&listener);
        service->checkIfDue();
        ASSERT_TRUE (waitUntilIdle (*service));
        EXPECT_EQ (listener.calls, 1);
        EXPECT_EQ (service->findUpdate ("brisvane", "1.4.1").version, "1.5.0");

        // The skip is recorded by the worker, which the wait that follows lets finish.
        service->skipVersion ("brisvane", "1.5.0");
        EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());
        ASSERT_TRUE (waitUntilIdle (*service));
        service->removeListener (&listener);
    }

    // The next editor's service knows the same at once.
    {
        auto service = Service::getSharedInstance();
        // A new service reports the feed time and the skip at once, without the message thread
        // reading any file.
        EXPECT_GT (service->getFeedTime(), 0);
        EXPECT_FALSE (service->findUpdate ("brisvane", "1.4.1").isValid());
        service->checkIfDue();
        ASSERT_TRUE (waitUntilIdle (*service));
    }

    // Nothing in either block touched the update files from the message thread.
    EXPECT_EQ (getMessageThreadFileAccessCount(), before);

    // The worker did the work: the feed is cached and the skip recorded beside the other one.
    EXPECT_GT ((juce::int64) feedFile()["fetchedAt"], 0);
    const auto state = readJsonFile (folder.getChildFile ("state.json"));
    EXPECT_EQ (state["skipped"]["brisvane"].toString(), "1.5.0");
    EXPECT_EQ (state["skipped"]["other"].toString(), "1.0");
}

// Editors opened and closed again and again while the server stays silent: the first one's check
// counts as an attempt although it never finishes, so no other request is made within the hour,
// and no close waits for the worker that is still blocked on the server.
TEST_F (UpdateServiceTest, EditorsClosedDuringASilentCheckMakeOneRequestAndNeverWait)
{
    auto server = std::make_unique<LoopbackHttpServer> ([] (const auto&) {
        auto response = LoopbackHttpServer::Response::withBody (feedText ("1.5.0"));
        // The server holds every answer back for 30 seconds, far longer than the loop below runs.
        response.delayMs = 30000;
        return response;
    });
    UpdateSandbox::useFeed (server->url ("/updates.json"));

    constexpr int cycles = 200;
    double closeDuringCheckMs = 0.0, slowestCloseMs = 0.0;

    for (int i = 0; i < cycles; ++i)
    {
        auto service = Service::getSharedInstance();
        service->checkIfDue();

        // The first editor closes while its worker waits for the answer; every later one once
        // its worker has found no check due.
        if (i == 0)
            ASSERT_TRUE (server->waitForRequests (1, 10000));
        else
            ASSERT_TRUE (waitUntilIdle (*service));

        // Timed on the message thread around the reset, which is what the bound below limits.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        service.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        slowestCloseMs = juce::jmax (slowestCloseMs, took);

        if (i == 0)
            closeDuringCheckMs = took;
    }

    // One request over 200 cycles: the first check's recorded attempt keeps every later editor
    // from checking again within the hour.
    EXPECT_EQ (server->getRequestCount(), 1);
    EXPECT_LT (slowestCloseMs, 1000.0); // failure bound only: no close waits for a worker
    // The unfinished check has recorded only its attempt.
    EXPECT_EQ (jsonKeysOf (feedFile()), juce::StringArray ({ "attemptedAt" }));
    std::cout << "[ FIGURE   ] " << cycles << " editor opens against a silent server: " << server->getRequestCount()
              << " request; closing during the check took " << closeDuringCheckMs << " ms on the UI thread, the slowest close "
              << slowestCloseMs << " ms\n";

    server.reset();
    // Releasing the server ends the blocked worker; it must end before the file is checked once
    // more.
    EXPECT_TRUE (pumpUntil ([] { return Service::getUnfinishedWorkerCount() == 0; }, 30000));
    EXPECT_EQ (jsonKeysOf (feedFile()), juce::StringArray ({ "attemptedAt" })); // the stopped check wrote nothing more
}
