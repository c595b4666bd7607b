/*
 * Test support for the feedback service run as a separate process. The fixture starts it with a
 * database file in a temporary folder and reaches it through an HTTP client, the export command or
 * its standard error, while RawConnection writes and reads exact bytes on a socket for tests of
 * malformed, slow or pipelined requests. Free helpers build raw requests, pick statuses, the last
 * reply and its JSON body out of raw response bytes, and read a process's resident memory. Tests
 * call start() before post(), exported() or waitForLog(), since these use the running service.
 */
#include "support/ServiceFixture.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv3test
{
using nlohmann::json;

json validReport (const std::string& message)
{
    return { { "category", "bug" }, { "message", message }, { "plugin_name", "KV-3" },
             { "plugin_version", "1.0.0" }, { "os_name", "Linux" }, { "daw_name", "Unknown" } };
}

void ServiceFixture::start (std::vector<std::string> extra, std::vector<std::string> environment)
{
    // Port 0 asks for a free port, which service->port() reports once the service is ready; extra
    // arguments follow, so a test can add options.
    std::vector<std::string> arguments { "--port", "0", "--database", database };
    arguments.insert (arguments.end(), extra.begin(), extra.end());
    service = std::make_unique<kv3service::ServiceProcess> (KV3_FEEDBACK_SERVICE_FILE, arguments, environment);
    // ASSERT_TRUE returns from start() only, so the calling test must check for the fatal failure
    // itself; the service's standard error is shown with it.
    ASSERT_TRUE (service->waitUntilReady()) << service->errorOutput();
}

void ServiceFixture::TearDown()
{
    // Restores the client's endpoint after each test, so one that pointed it at a local server
    // cannot affect the next.
    kv3::FeedbackClient::useBuiltInEndpoint();
}

httplib::Result ServiceFixture::post (const std::string& body)
{
    httplib::Client client ("127.0.0.1", service->port());
    // Ten seconds, so a service that never answers fails the call rather than hang the test.
    client.set_read_timeout (10, 0);
    return client.Post (kv3::FeedbackClient::path, body, "application/json");
}

std::vector<json> ServiceFixture::exported()
{
    std::string output;
    // The export command prints one JSON object per line; parse throws on a line that is not JSON.
    EXPECT_EQ (kv3service::runCommand ({ KV3_FEEDBACK_SERVICE_FILE, "export", "--database", database }, output), 0);
    std::vector<json> rows;
    std::istringstream lines (output);
    for (std::string line; std::getline (lines, line);)
        rows.push_back (json::parse (line));
    return rows;
}

bool ServiceFixture::waitForLog (const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // The whole error output is searched again every 10 ms until text appears or the time is up.
    while (service->errorOutput().find (text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

kv3::FeedbackClient::Result ServiceFixture::check (const httplib::Result& reply)
{
    // A missing reply becomes a failed result, so tests can compare it like any other outcome.
    if (! reply)
        return { false, "no reply" };
    // Otherwise the body goes through the client's own reply check.
    return kv3::FeedbackClient::checkReply (juce::String::fromUTF8 (reply->body.c_str()));
}

//==============================================================================
RawConnection::RawConnection (int port, const std::string& fromAddress)
{
    socketFd = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    inet_pton (AF_INET, fromAddress.c_str(), &local.sin_addr);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons (static_cast<uint16_t> (port));
    remote.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (bind (socketFd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
        || connect (socketFd, reinterpret_cast<sockaddr*> (&remote), sizeof (remote)) != 0)
    {
        // On failure the descriptor is -1, which connected() reports.
        close (socketFd);
        socketFd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (socketFd >= 0)
        close (socketFd);
}

bool RawConnection::send (const std::string& text, bool dontWait)
{
    size_t sent = 0;
    while (socketFd >= 0 && sent < text.size())
    {
        // send may write part of the text, so the loop continues from sent; MSG_NOSIGNAL turns a
        // closed peer into an error instead of SIGPIPE, and with dontWait a full buffer ends the
        // call with false.
        const auto got = ::send (socketFd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (got <= 0)
            return false;
        sent += static_cast<size_t> (got);
    }
    return socketFd >= 0;
}

std::string RawConnection::receiveAll (int timeoutMs)
{
    // An empty text never matches, so only a close or the deadline ends the read.
    return receiveUntil ({}, timeoutMs);
}

std::string RawConnection::receiveUntil (const std::string& text, int timeoutMs)
{
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        // Each poll waits only for the time left, keeping the whole call within timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd entry { socketFd, POLLIN, 0 };
        if (left.count() <= 0 || poll (&entry, 1, static_cast<int> (left.count())) <= 0)
            return received;
        char buffer[4096];
        const auto got = recv (socketFd, buffer, sizeof (buffer), 0);
        // 0 means the peer closed; an error also ends the read with what came so far.
        if (got <= 0)
            return received;
        received.append (buffer, static_cast<size_t> (got));
        if (! text.empty() && received.find (text) != std::string::npos)
            return received;
    }
}

std::string RawConnection::receiveAvailable (bool& closed)
{
    std::string received;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv (socketFd, buffer, sizeof (buffer), MSG_DONTWAIT)) > 0)
        received.append (buffer, static_cast<size_t> (got));
    // got is 0 for a closed peer and -1 otherwise; -1 with EAGAIN or EWOULDBLOCK only means no
    // more data yet.
    closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return received;
}

bool RawConnection::closesWithin (int timeoutMs)
{
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! closed && std::chrono::steady_clock::now() < deadline)
    {
        pollfd entry { socketFd, POLLIN, 0 };
        // Waits up to 50 ms a round; its result is unused, as receiveAvailable decides, and
        // draining the data keeps bytes still arriving from hiding the close.
        poll (&entry, 1, 50);
        receiveAvailable (closed);
    }
    return closed;
}

void RawConnection::stopSending()
{
    // Half-closes: the peer reads end of stream while replies can still be received.
    shutdown (socketFd, SHUT_WR);
}

//==============================================================================
std::vector<int> statusesOf (const std::string& responses)
{
    std::vector<int> statuses;
    // Each "HTTP/1.1 " starts a status line and the code is the number 9 characters on, so
    // "HTTP/1.1 200 OK…HTTP/1.1 413 …" gives {200, 413}.
    for (auto at = responses.find ("HTTP/1.1 "); at != std::string::npos; at = responses.find ("HTTP/1.1 ", at + 1))
        statuses.push_back (std::atoi (responses.c_str() + at + 9));
    return statuses;
}

RawReply lastReplyOf (const std::string& response)
{
    RawReply reply;
    const auto start = response.rfind ("HTTP/1.1 ");
    if (start == std::string::npos)
        return reply;
    reply.status = std::atoi (response.c_str() + start + 9);
    const auto headEnd = response.find ("\r\n\r\n", start);
    // Without a blank line headEnd is npos and the head runs to the end of the text.
    reply.head = response.substr (start, headEnd - start);
    if (headEnd != std::string::npos)
        reply.body = json::parse (response.substr (headEnd + 4), nullptr, false);
    return reply;
}

long residentKiB (int pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    // -1 when the file or the line is missing, as for a process that has ended.
    return -1;
}

std::string rawPost (const std::string& body, const std::string& headers, bool close)
{
    return "POST /v1/kv3/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + (close ? "Connection: close\r\n" : "")
           + "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
}
} // namespace kv3test
