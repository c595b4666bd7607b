#pragma once

#include "net/FeedbackSettings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace kv3
{
class FeedbackExchange;

/** Sends one feedback report to the maker's service on a thread of its own and hands the checked
    outcome to onResult on the message thread.

    Usage: new FeedbackClient (payload, handler), then startThread(). From then on the client owns
    itself: the message that carries its outcome deletes it after calling the handler. cancel() stops
    a running client without waiting and without calling the handler; it is deleted once its thread
    has ended. Deleting a client earlier cancels it too, waiting 1.5 s at most for its thread; a
    thread that is still stuck then is left to the framework's shutdown. When the framework shuts down
    (the host closes the last instance) every client still running is cancelled; none outlives the
    module. */
class FeedbackClient
{
public:
    struct Result
    {
        bool ok = false;
        juce::String message; // the service's message, or an error code when ok is false
    };

    using ResultHandler = std::function<void (const Result&)>;

    /** How long a send may take. The connect time-out covers the name look-up, the TCP connection and
        the TLS handshake: 10 s is far beyond what a working network needs, even a slow mobile or
        hotel one, and short enough that the user is not left waiting on a dead one. The framework also
        ends a transfer that stays below 100 bytes per second for that long. The whole exchange gets
        30 s: the request (at most about 25 kB) and the reply (at most 64 KiB) move in a few seconds
        even at modem speed, so a reply still running then comes from a server that will not finish. */
    struct Timeouts
    {
        int connectMs = 10000;
        int wholeExchangeMs = 30000;
    };

    static constexpr const char* path = "/v1/kv3/feedback";
    /** A longer reply is refused unread: the service's replies are a few hundred bytes. */
    static constexpr int maxReplyBytes = 64 * 1024;
    /** A reply nested deeper is refused before it is parsed: the service's replies are flat objects. */
    static constexpr int maxReplyNesting = 8;

    FeedbackClient (juce::String payloadToPost, ResultHandler handler);
    ~FeedbackClient();

    /** Starts the send; call once, right after construction. */
    void startThread();
    bool isThreadRunning() const;

    /** The ticket for cancel(); read it before startThread(), after which the client may be gone. */
    std::uint64_t getId() const noexcept { return id; }

    /** Stops the send of the client with this ticket, if it still runs, without waiting and without
        calling its handler. Safe with a ticket whose client has already finished. */
    static void cancel (std::uint64_t ticket);

    /** Appends plugin_name, plugin_version, os_name and daw_name to a report under construction. */
    static void addHostInfo (juce::DynamicObject& report);

    /** The complete report for a category ("feature", "bug", "other") and the user's text, as posted:
        valid JSON for every text (control characters as \u00XX). */
    static juce::String makePayload (const juce::String& category, const juce::String& message);

    /** The short text the feedback dialog shows for an error code. */
    static juce::String describeError (const juce::String& code);

    /** The outcome a reply body stands for; exposed so that the service's tests check its replies with it. */
    static Result checkReply (const juce::String& body);

    /** Whether this system can make the connection at all (on Linux: whether the network library the
        framework loads at run time is there with everything the framework needs from it). */
    static bool canConnectOnThisSystem();

    /** For the tests: points every client at a service on this machine; any other host is refused.
        Only code linked into the module can call it (nothing reads a file or the environment for it),
        and the plug-in itself never does. */
    static bool pointAtLoopbackForTests (const juce::String& scheme, int port, const juce::String& host = "127.0.0.1");
    static void useBuiltInEndpoint();
    static FeedbackEndpoint currentEndpoint();

    /** For the tests: shorter time-outs, so that a silent server is given up quickly. */
    static void useTimeoutsForTests (Timeouts);
    static void useBuiltInTimeouts();
    static Timeouts currentTimeouts();

private:
    friend class FeedbackClientRegistry;

    const std::uint64_t id;
    std::unique_ptr<FeedbackExchange> exchange;

    JUCE_DECLARE_NON_COPYABLE (FeedbackClient) // no leak detector: an exchange stuck past its grace periods is left on purpose
};
} // namespace kv3
