/*
 * Runs a scripted HTTP/1.1 server on its own thread, and separately holds a loopback port that
 * accepts nothing. serve accepts one connection at a time. answer reads the request head, records
 * the request under requestsMutex, asks the handler for a Response and writes it, either delayed,
 * trickled byte by byte, or stalled part-way while counting a hold. Every wait checks stopping and
 * endTime, directly or through waitOrStop, so the destructor can end any of them before it joins.
 * HeldLoopbackPort binds an IPv4 loopback port without listening and, where IPv6 loopback exists,
 * binds the same port number on ::1.
 */
#include "LoopbackHttpServer.h"

#include <cerrno>

#if JUCE_WINDOWS
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

LoopbackHttpServer::Response LoopbackHttpServer::Response::withBody (std::string body, int status)
{
    Response r;
    r.status = status;
    // Any status other than 200 gets the generic reason phrase "Status".
    r.reason = status == 200 ? "OK" : "Status";
    r.headers.push_back ({ "Content-Type", "application/json" });
    r.body = std::move (body);
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::withStatus (int status)
{
    Response r;
    r.status = status;
    // No headers and no body, yet answer still sends Content-Length: 0 unless the status is 204 or
    // 304.
    r.reason = "Status";
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::redirect (int status, const juce::String& location)
{
    Response r;
    r.status = status;
    r.reason = "Moved";
    r.headers.push_back ({ "Location", location });
    r.body = "moved";
    return r;
}

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer (Handler h, int lifetimeMs)
    : handler (std::move (h))
{
    // Port 0 lets the system choose a free port. If this fails, port stays 0, isListening() is
    // false and no thread starts.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    // The deadline after which serve, sendAll and every waitOrStop give up, even if the object is
    // never destroyed.
    endTime = juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeMs;

    if (port > 0)
        thread = std::thread ([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // stopEvent is manual-reset, so once signalled it stays signalled: every later waitOrStop
    // returns at once. The join below then lasts at most about one poll interval (20 to 50 ms)
    // plus any handler call in progress.
    stopping = true;
    stopEvent.signal();

    if (thread.joinable())
        thread.join();

    // Closed only after the join, so serve never polls a closed listener.
    listener.close();
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

int LoopbackHttpServer::getRequestCount() const
{
    const std::lock_guard<std::mutex> guard (requestsMutex);
    // answer appends from the server thread, so the count is read under the same mutex.
    return (int) requests.size();
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> guard (requestsMutex);
    // Returns a copy, so the caller can inspect it while the server keeps appending.
    return requests;
}

bool LoopbackHttpServer::waitForRequests (int count, int timeoutMs) const
{
    // Polls every 5 ms; the message loop does not run meanwhile.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (getRequestCount() < count)
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

bool LoopbackHttpServer::waitForHolds (int count, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (holds.load() < count)
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

bool LoopbackHttpServer::waitOrStop (int ms)
{
    // True tells the caller to abandon its work: the event fired, the server is stopping, or the
    // lifetime is over. False means the full ms elapsed normally.
    return stopEvent.wait (ms) || stopping || juce::Time::getMillisecondCounter() >= endTime;
}

bool LoopbackHttpServer::sendAll (juce::StreamingSocket& client, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        if (stopping)
            return false;

        // Waits up to 50 ms for the socket to become writable. If it does not, the loop tries
        // again until the lifetime ends.
        if (client.waitUntilReady (false, 50) != 1)
        {
            if (juce::Time::getMillisecondCounter() >= endTime)
                return false;

            continue;
        }

#if JUCE_WINDOWS
        // Winsock raises no signal when the client hangs up; the framework's write is enough.
        const auto sent = client.write (p, (int) juce::jmin (size, (size_t) 65536));
#else
        // MSG_NOSIGNAL: a client that hangs up mid-answer must not raise SIGPIPE in the test.
        const auto sent = ::send (client.getRawSocketHandle(), p, size, MSG_NOSIGNAL);

        // Transient errors are retried rather than treated as a hang-up.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
#endif

        // A result of 0 or an error means the client is gone.
        if (sent <= 0)
            return false;

        // A partial write advances the pointer, and the rest goes on the next pass.
        p += sent;
        size -= (size_t) sent;
    }

    return true;
}

void LoopbackHttpServer::serve()
{
    while (! stopping && juce::Time::getMillisecondCounter() < endTime)
    {
        // The 20 ms readiness poll keeps stopping and endTime checked even while no client
        // connects.
        if (listener.waitUntilReady (true, 20) != 1)
            continue;

        // Owning the accepted socket means it closes when answer returns, which matches the
        // Connection: close header sent.
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client != nullptr)
            answer (*client);
    }
}

void LoopbackHttpServer::answer (juce::StreamingSocket& client)
{
    // Read the request head (no request bodies here), bounded in size and time.
    std::string head;
    // Allows the client 5 s to deliver the whole head.
    const auto readEnd = juce::Time::getMillisecondCounter() + 5000;
    char buffer[2048];

    while (head.find ("\r\n\r\n") == std::string::npos)
    {
        // The size check comes before each read, so the head can grow to about 16384 plus one
        // 2048-byte buffer before it is dropped.
        if (stopping || head.size() > 16384 || juce::Time::getMillisecondCounter() >= readEnd)
            return;

        if (client.waitUntilReady (true, 20) != 1)
            continue;

        const auto got = client.read (buffer, (int) sizeof (buffer), false);

        if (got <= 0)
            return;

        head.append (buffer, (size_t) got);
    }

    Request request;
    // Only the text before the blank line is parsed; any bytes after it are ignored.
    const auto lines = juce::StringArray::fromLines (juce::String (head.substr (0, head.find ("\r\n\r\n"))));
    // For example, "GET /a HTTP/1.1" gives method GET and target /a. A missing token gives an
    // empty string.
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    request.method = requestLine[0];
    request.target = requestLine[1];

    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    {
        // The request is recorded before the handler and any delay, so waitForRequests sees it
        // while the response is still pending.
        const std::lock_guard<std::mutex> guard (requestsMutex);
        requests.push_back (request);
    }

    // The handler runs on the server thread, not the test's thread.
    const auto response = handler (request);

    // If the delay is cut short by a stop or the lifetime, nothing is sent.
    if (response.delayMs > 0 && waitOrStop (response.delayMs))
        return;

    // The first header line is a throwaway: the HTTP client's header list on this platform drops
    // the first header it receives.
    juce::String text;
    text << "HTTP/1.1 " << response.status << " " << response.reason << "\r\n"
         << "Server: loopback-test\r\n";

    for (const auto& [name, value] : response.headers)
        text << name << ": " << value << "\r\n";

    // 204 and 304 omit Content-Length. Every other response states the body's length, HEAD
    // included, even though no body follows.
    if (response.status != 204 && response.status != 304)
        text << "Content-Length: " << (juce::int64) response.body.size() << "\r\n";

    text << "Connection: close\r\n\r\n";

    const auto headText = text.toStdString();

    if (! sendAll (client, headText.data(), headText.size()))
        return;

    // These responses end after the head, with no body.
    if (response.status == 204 || response.status == 304 || request.method == "HEAD")
        return;

    if (response.trickleIntervalMs > 0)
    {
        // Counted before the first byte, so waitForHolds can return while the trickle is still
        // running.
        ++holds;

        for (const auto byte : response.body)
            if (waitOrStop (response.trickleIntervalMs) || ! sendAll (client, &byte, 1))
                return;

        return;
    }

    // For example, a 100-byte body with stallAfterBytes 40 sends 40 bytes, 0 sends only the head,
    // and 500 sends all 100 bytes before holding.
    const auto bodyBytes = response.stallAfterBytes >= 0
                               ? juce::jmin (response.body.size(), (size_t) response.stallAfterBytes)
                               : response.body.size();

    if (! sendAll (client, response.body.data(), bodyBytes))
        return;

    if (response.stallAfterBytes < 0)
        return;

    // Counted only after the partial body went out.
    ++holds;

    // Hold the connection until the client gives up on it or the server stops.
    while (! waitOrStop (20))
    {
        // Incoming bytes are drained; a read of 0 or less means the client closed, which ends the
        // hold.
        if (client.waitUntilReady (true, 0) == 1)
        {
            if (client.read (buffer, (int) sizeof (buffer), false) <= 0)
                return;
        }
    }
}

//==============================================================================
namespace
{
#if JUCE_WINDOWS
    using RawSocket = SOCKET;
    const RawSocket noSocket = INVALID_SOCKET;

    void closeRaw (RawSocket s)
    {
        ::closesocket (s);
    }
#else
    using RawSocket = int;
    const RawSocket noSocket = -1;

    void closeRaw (RawSocket s)
    {
        ::close (s);
    }
#endif

    // A stream socket bound to the loopback address of the family on the port (0: any free one),
    // never listening. No address re-use: no other socket can share the port while it is open.
    RawSocket bindLoopback (int family, int port)
    {
        // A stream socket, bound below but never listening, so connections to its port are
        // refused.
        const auto s = ::socket (family, SOCK_STREAM, 0);

        if (s == noSocket)
            return noSocket;

#if JUCE_WINDOWS
        // Without this, a socket asking for address re-use could still take the port.
        const BOOL exclusive = TRUE;
        ::setsockopt (s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*) &exclusive, sizeof (exclusive));
#endif

        int result = -1;

        if (family == AF_INET)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            // Port 0 asks the system for any free port.
            address.sin_port = htons ((unsigned short) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            result = ::bind (s, (const sockaddr*) &address, sizeof (address));
        }
        else
        {
            // IPV6_V6ONLY keeps this socket to IPv6 alone, so it does not also claim IPv4-mapped
            // addresses.
            const int only = 1;
            ::setsockopt (s, IPPROTO_IPV6, IPV6_V6ONLY, (const char*) &only, sizeof (only));
            sockaddr_in6 address {};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons ((unsigned short) port);
            address.sin6_addr = in6addr_loopback;
            result = ::bind (s, (const sockaddr*) &address, sizeof (address));
        }

        // A bind that fails, for example because the port is taken, leaves no socket open.
        if (result != 0)
        {
            closeRaw (s);
            return noSocket;
        }

        return s;
    }

    int boundPortOf (RawSocket s)
    {
        // Read as an IPv4 address; only IPv4 sockets are passed here.
        sockaddr_in address {};
        socklen_t size = sizeof (address);

        // 0 marks failure, which the constructor treats as an unusable candidate.
        if (::getsockname (s, (sockaddr*) &address, &size) != 0)
            return 0;

        return ntohs (address.sin_port);
    }

    bool hasIpv6Loopback()
    {
        // Binding ::1 on any port succeeds only where the machine has IPv6 loopback.
        const auto probe = bindLoopback (AF_INET6, 0);

        if (probe == noSocket)
            return false;

        closeRaw (probe);
        return true;
    }
} // namespace

HeldLoopbackPort::HeldLoopbackPort()
{
    juce::StreamingSocket initialiser; // starts the platform's sockets where that is needed
    const auto withIpv6 = hasIpv6Loopback();

    // The IPv4 port comes free from the system; the same number of ::1 may be taken by something
    // else, and then another port is tried.
    for (int attempt = 0; attempt < 100 && port == 0; ++attempt)
    {
        // If even an IPv4 loopback socket cannot be bound, the constructor gives up, leaving port
        // 0 and isHeld() false.
        const auto v4 = bindLoopback (AF_INET, 0);

        if (v4 == noSocket)
            return;

        const auto candidate = boundPortOf (v4);
        // The IPv6 bind is tried only with the port number the IPv4 socket received.
        const auto v6 = withIpv6 && candidate > 0 ? bindLoopback (AF_INET6, candidate) : noSocket;

        // Success sets port, which ends the loop; up to 100 IPv4 ports are tried.
        if (candidate > 0 && (! withIpv6 || v6 != noSocket))
        {
            ipv4 = (juce::int64) v4;
            // -1 records that no IPv6 socket is held.
            ipv6 = v6 == noSocket ? -1 : (juce::int64) v6;
            port = candidate;
        }
        else
        {
            // On this branch v6 is always noSocket, so only v4 needs closing.
            closeRaw (v4);
        }
    }
}

HeldLoopbackPort::~HeldLoopbackPort()
{
    // -1 means no socket was bound for that family.
    if (ipv4 >= 0)
        closeRaw ((RawSocket) ipv4);

    if (ipv6 >= 0)
        closeRaw ((RawSocket) ipv6);
}

juce::String HeldLoopbackPort::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

juce::String HeldLoopbackPort::localhostUrl (const juce::String& path) const
{
    return "http://localhost:" + juce::String (port) + path;
}

const HeldLoopbackPort& HeldLoopbackPort::forThisProcess()
{
    // Never destroyed: the port stays held until the process has ended, past every worker and
    // static destructor that might still use it.
    static const auto* const held = new HeldLoopbackPort();
    return *held;
}
