#pragma once

#include "net/FeedbackClient.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
}

namespace kv3test
{
/** Runs the message loop of this (the message) thread until done() or the time is up; returns done(). */
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs);

/** The line the feedback dialog shows for an outcome. */
std::string statusLine (const kv3::FeedbackClient::Result& result);

/** Sends payload with a new self-owning client to the current endpoint and waits for its outcome. */
std::optional<kv3::FeedbackClient::Result> sendAndWait (const juce::String& payload, int timeoutMs = 10000);

/** A report as the plug-in builds it. */
juce::String reportPayload (const juce::String& message = "The knob sticks at 3 o'clock", const juce::String& category = "bug");

/** A folder under the system's temporary folder, removed with everything in it. */
struct TemporaryFolder
{
    TemporaryFolder();
    ~TemporaryFolder();
    std::filesystem::path operator/ (const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

/** A TCP port on loopback where nothing listens. */
int closedLoopbackPort();

/** A loopback port whose connections never complete: its listener's queue is full and nobody
    accepts, so the system drops every further connection request unanswered. */
class UnansweredConnectPort
{
public:
    UnansweredConnectPort();
    ~UnansweredConnectPort();
    int port() const { return listeningPort; }

private:
    int listener = -1;
    int listeningPort = 0;
    std::vector<int> queued;
};

/** A loopback HTTP server with one scripted answer for POST /v1/kv3/feedback, or none at all
    (the request is held until the server is destroyed), or a body that never ends. */
class ScriptedServer
{
public:
    struct Answer
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        bool never = false;
        bool endless = false; // the body runs on, 400 bytes a second, until the server is destroyed
    };

    explicit ScriptedServer (Answer answer);
    ~ScriptedServer();

    int port() const { return listeningPort; }
    int requestsSeen() const { return requests.load(); }

private:
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::atomic<int> requests { 0 };
    std::atomic<bool> releaseHeld { false };
    int listeningPort = 0;
};

/** A reply signed with the build's key by the service's own signing code (OpenSSL, not the client's HMAC). */
std::string signedByService (const std::string& status, const std::string& message, const std::string& user = "u1");
} // namespace kv3test
