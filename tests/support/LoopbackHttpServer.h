#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** A small scripted HTTP/1.1 server for tests: listens on 127.0.0.1 on an ephemeral port, answers
    one connection at a time with whatever the test's handler returns, and closes each connection
    after its response. It stops by itself when its lifetime runs out, and on destruction. */
class LoopbackHttpServer
{
public:
    struct Request
    {
        juce::String method, target;
        juce::StringPairArray headers;
    };

    struct Response
    {
        int status = 200;
        juce::String reason = "OK";
        std::vector<std::pair<juce::String, juce::String>> headers;
        std::string body;

        /** Waits this long before answering. */
        int delayMs = 0;

        /** When set, sends the headers and this many body bytes, then holds the connection open
            until the client closes it or the server stops. */
        int stallAfterBytes = -1;

        /** When set, sends the body one byte at a time with this pause before each byte. */
        int trickleIntervalMs = 0;

        static Response withBody (std::string body, int status = 200);
        static Response withStatus (int status);
        static Response redirect (int status, const juce::String& location);
    };

    using Handler = std::function<Response (const Request&)>;

    explicit LoopbackHttpServer (Handler handler, int lifetimeMs = 60000);
    ~LoopbackHttpServer();

    bool isListening() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** "http://127.0.0.1:PORT" followed by the path. */
    juce::String url (const juce::String& path) const;

    int getRequestCount() const;
    std::vector<Request> getRequests() const;

    /** Waits (without running the message loop) until at least count requests arrived. */
    bool waitForRequests (int count, int timeoutMs) const;

    /** Waits (without running the message loop) until at least count responses began to hold
        their connection (stallAfterBytes) or to trickle their body. */
    bool waitForHolds (int count, int timeoutMs) const;

private:
    void serve();
    void answer (juce::StreamingSocket& client);
    bool sendAll (juce::StreamingSocket& client, const void* data, size_t size);
    bool waitOrStop (int ms);

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    juce::uint32 endTime = 0;
    std::atomic<bool> stopping { false };
    juce::WaitableEvent stopEvent { true };

    mutable std::mutex requestsMutex;
    std::vector<Request> requests;
    std::atomic<int> holds { 0 };

    std::thread thread;
};

/** A loopback port the test holds for as long as this object lives: a TCP socket bound to
    127.0.0.1 (and to the same port of ::1, where the machine has IPv6) that never listens. A
    connection to it is refused, and no other socket, of this process or another, can bind the port
    meanwhile: an address made from it reaches nothing, whatever servers other tests start. */
class HeldLoopbackPort
{
public:
    HeldLoopbackPort();
    ~HeldLoopbackPort();

    bool isHeld() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** "http://127.0.0.1:PORT" followed by the path. */
    juce::String url (const juce::String& path) const;

    /** "http://localhost:PORT" followed by the path: the name reaches nothing either, whether it
        is resolved to 127.0.0.1 or to ::1. */
    juce::String localhostUrl (const juce::String& path) const;

    /** One held for the whole test process and never given back before it ends: for addresses
        that a worker the test leaves behind may still try after the test is over. */
    static const HeldLoopbackPort& forThisProcess();

private:
    juce::int64 ipv4 = -1, ipv6 = -1;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (HeldLoopbackPort)
};
