/*
 * Test helpers that drive a dialog by direct calls, plus a one-shot loopback HTTP server that
 * holds back its answer. A click finds its target through the root's hit test and calls mouseDown
 * and mouseUp on it with synthetic events; typing calls keyPressed once per character. HeldServer
 * accepts one connection on its own thread, reads the request, then waits for release() or for the
 * client to close. After a release it answers with a JSON body and records whether the client
 * closes afterwards; the test thread reads the atomic flags, and the release flag is shared under
 * a mutex.
 */
#include "DialogHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "WidgetHarness.h"

namespace kv3dialogs
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return kv3look::pumpUntil (condition, timeoutMs);
}

void flushMessages()
{
    // The flag lives in a shared pointer, so the posted callback never refers to a local that is
    // gone if the pump times out first.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    pumpUntil ([done] { return done->load(); });
}

namespace
{
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    static juce::int64 lastTime = 0; // each click is a first click, never part of a double-click
    // Timestamps advance by at least 1000 ms per event: two calls within the same millisecond T
    // get T and T + 1000.
    lastTime = juce::jmax (lastTime + 1000, juce::Time::currentTimeMillis());
    const juce::Time time (lastTime);
    // The event reports one click and no drag, with its mouse-down at the same point and time.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, time, position, time, 1, false };
}
} // namespace

void clickAt (juce::Component& root, juce::Point<int> point)
{
    auto* target = root.getComponentAt (point);
    if (target == nullptr)
        throw std::runtime_error ("nothing under the click");
    const auto local = target->getLocalPoint (&root, point).toFloat();
    // The press may delete the target, so the release is sent only while the SafePointer still
    // sees it.
    juce::Component::SafePointer<juce::Component> alive (target);
    target->mouseDown (mouseEvent (*target, local, juce::ModifierKeys::leftButtonModifier));
    if (alive != nullptr)
        target->mouseUp (mouseEvent (*target, local, {}));
}

void clickOn (juce::Component& root, juce::Component& target)
{
    // The click lands on whatever the hit test finds at the centre, which may be a child of the
    // target or a component covering it.
    clickAt (root, root.getLocalPoint (&target, target.getLocalBounds().getCentre()));
}

void type (juce::Component& target, const juce::String& text)
{
    for (auto character : text)
    {
        // A newline becomes Return; any other character is sent with its code as both key code and
        // text character, without modifiers.
        const auto key = character == '\n' ? juce::KeyPress (juce::KeyPress::returnKey)
                                           : juce::KeyPress ((int) character, juce::ModifierKeys(), character);
        target.keyPressed (key);
    }
}

//==============================================================================
HeldServer::HeldServer (std::string replyBody) : reply (std::move (replyBody))
{
    // Port 0 comes from the zeroed address, so the system picks a free loopback port, which
    // getsockname then reads back.
    listener = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    bind (listener, reinterpret_cast<sockaddr*> (&address), length);
    listen (listener, 4);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    listeningPort = ntohs (address.sin_port);
    thread = std::thread ([this] { serveOne(); });
}

HeldServer::~HeldServer()
{
    release();
    // Shutting down the listener lets an accept still waiting for a client return, so join does
    // not wait for a request that never comes.
    shutdown (listener, SHUT_RDWR);
    thread.join();
    close (listener);
}

void HeldServer::release()
{
    const std::lock_guard<std::mutex> lock (mutex);
    isReleased = true;
    released.notify_all();
}

bool HeldServer::waitForReleaseWhileConnected (int connection)
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            // Waits in 20 ms slices so that the connection can be checked for a close between
            // them.
            if (released.wait_for (lock, std::chrono::milliseconds (20), [this] { return isReleased; }))
                return true;
        }
        // whatever the client still sends is dropped; only its end matters here
        pollfd waiting { connection, POLLIN, 0 };
        char buffer[512];
        // The poll does not wait; a readable socket whose recv returns 0 or an error means the
        // client closed first.
        if (poll (&waiting, 1, 0) > 0 && recv (connection, buffer, sizeof (buffer), 0) <= 0)
            return false;
    }
}

namespace
{
/** Reads until the peer closes or the time is up; true when it closed. */
bool readUntilClosed (int connection, int timeoutMs, std::string* received = nullptr, bool untilRequestEnd = false)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    char buffer[4096];
    while (juce::Time::getMillisecondCounter() < end)
    {
        pollfd waiting { connection, POLLIN, 0 };
        if (poll (&waiting, 1, 50) <= 0)
            continue;
        const auto n = recv (connection, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return true;
        if (received != nullptr)
            received->append (buffer, (size_t) n);
        if (untilRequestEnd && received != nullptr)
        {
            const auto headerEnd = received->find ("\r\n\r\n");
            if (headerEnd == std::string::npos)
                continue;
            const auto lengthAt = received->find ("Content-Length: ");
            // The body length is read from the first Content-Length header; without one, the
            // request ends at the blank line. For example, headers ending at 100 with a length of
            // 20 complete at 124 bytes.
            const size_t bodyLength = lengthAt == std::string::npos ? 0 : std::stoul (received->substr (lengthAt + 16));
            if (received->size() >= headerEnd + 4 + bodyLength)
                return false;
        }
    }
    return false;
}
} // namespace

void HeldServer::serveOne()
{
    const int connection = accept (listener, nullptr, nullptr);
    if (connection < 0)
        return;
    std::string request;
    // With untilRequestEnd set, a complete request ends this read, so the server can hold the
    // answer while the client keeps the connection open.
    readUntilClosed (connection, 10000, &request, true);
    arrived = true;
    if (! waitForReleaseWhileConnected (connection))
    {
        clientClosed = true; // the client gave up before the answer
        close (connection);
        return;
    }

    const auto response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (reply.size())
                          + "\r\n\r\n" + reply;
    // MSG_NOSIGNAL stops a client that has already closed from raising SIGPIPE in the test
    // process.
    send (connection, response.data(), response.size(), MSG_NOSIGNAL);
    // Holds true only when the client closes within 10 s of the answer.
    clientClosed = readUntilClosed (connection, 10000);
    close (connection);
}
} // namespace kv3dialogs
