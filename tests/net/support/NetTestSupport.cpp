/*
 * Helpers for the network tests that drive the feedback client against controlled endpoints. A
 * message pump and a send-and-wait wrapper run the client from the test thread, while a closed
 * port, a port with a full connect queue and a scripted HTTP server stand in for the remote side.
 * The socket helpers and the server each take a free loopback port from the system and report it
 * through port(), and their destructors release what they hold.
 */
#include "support/NetTestSupport.h"

#include "Reply.h"

#include <httplib.h>
#include <juce_events/juce_events.h>

#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace juce
{
// Declared here so the pump can dispatch one queued message at a time; a false result is taken as
// nothing dispatched.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kv3test
{
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // When a pass dispatches nothing, the loop sleeps 2 ms rather than spin until the deadline.
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    // done() is asked once more, so an outcome posted just before the deadline still counts.
    return done();
}

std::string statusLine (const kv3::FeedbackClient::Result& result)
{
    if (result.ok)
        return "Feedback sent. Thank you!";
    return ("Could not send: " + kv3::FeedbackClient::describeError (result.message)).toStdString();
}

std::optional<kv3::FeedbackClient::Result> sendAndWait (const juce::String& payload, int timeoutMs)
{
    // Shared, so the callback's copy stays valid if the outcome arrives after this function has
    // returned on timeout.
    auto outcome = std::make_shared<std::optional<kv3::FeedbackClient::Result>>();
    // The client is not deleted here.
    auto* client = new kv3::FeedbackClient (payload, [outcome] (const auto& result) { *outcome = result; });
    client->startThread();
    pumpMessagesUntil ([outcome] { return outcome->has_value(); }, timeoutMs);
    // Empty when no outcome came within timeoutMs.
    return *outcome;
}

juce::String reportPayload (const juce::String& message, const juce::String& category)
{
    // makePayload takes the category first, so the defaults give makePayload ("bug", "The knob
    // sticks at 3 o'clock").
    return kv3::FeedbackClient::makePayload (category, message);
}

TemporaryFolder::TemporaryFolder()
{
    std::random_device random;
    // A random suffix keeps the folders of concurrent test runs apart.
    path = std::filesystem::temp_directory_path() / ("kv3-net-tests-" + std::to_string (random()));
    std::filesystem::create_directories (path);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all (path, ignored);
}

int closedLoopbackPort()
{
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back.
    const int probe = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    bind (probe, reinterpret_cast<sockaddr*> (&address), length);
    getsockname (probe, reinterpret_cast<sockaddr*> (&address), &length);
    close (probe); // bound but never listening: connections to the port are refused
    return ntohs (address.sin_port);
}

UnansweredConnectPort::UnansweredConnectPort()
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    listener = socket (AF_INET, SOCK_STREAM, 0);
    bind (listener, reinterpret_cast<sockaddr*> (&address), length);
    listen (listener, 0);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    listeningPort = ntohs (address.sin_port);

    // fill the queue: the first connections complete and wait there, later ones hang like any other
    for (int i = 0; i < 3; ++i)
    {
        // Non-blocking, so connect returns at once instead of waiting on a queue that may already
        // be full.
        const int filler = socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect (filler, reinterpret_cast<sockaddr*> (&address), length);
        queued.push_back (filler);
    }
    // The pause gives the queued handshakes time to finish before a test connects.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
}

UnansweredConnectPort::~UnansweredConnectPort()
{
    for (const int filler : queued)
        close (filler);
    close (listener);
}

ScriptedServer::ScriptedServer (Answer answer) : server (std::make_unique<httplib::Server>())
{
    // Each request is counted first, then held while never is set and the server is still alive,
    // then answered with the scripted status and either the body or an endless chunked stream.
    server->Post (kv3::FeedbackClient::path, [this, answer] (const httplib::Request&, httplib::Response& response) {
        ++requests;
        while (answer.never && ! releaseHeld)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        response.status = answer.status;
        if (! answer.endless)
            return response.set_content (answer.body, answer.contentType.c_str());
        // Every 50 ms another 20 bytes go out, 400 bytes a second, until releaseHeld makes the
        // provider return false and end the stream.
        response.set_chunked_content_provider (answer.contentType, [this] (size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            if (releaseHeld)
                return false;
            return sink.write ("[[[[[[[[[[[[[[[[[[[[", 20);
        });
    });
    // Loopback only, on a port the system chooses.
    listeningPort = server->bind_to_any_port ("127.0.0.1");
    thread = std::thread ([this] { server->listen_after_bind(); });
    // Waiting until the server runs means a test may connect as soon as the constructor returns.
    while (! server->is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

ScriptedServer::~ScriptedServer()
{
    // Set before stop() so held handlers and endless streams finish, letting stop() and join()
    // return.
    releaseHeld = true;
    server->stop();
    thread.join();
}

std::string signedByService (const std::string& status, const std::string& message, const std::string& user)
{
    return kv3service::signedReply (kv3::feedbackVerificationKey().toStdString(), status, message, user);
}
} // namespace kv3test
