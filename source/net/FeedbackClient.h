#pragma once

#include "net/FeedbackSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kv3
{
/** Sends one feedback report to the maker's service on its own thread and hands the checked outcome
    to onResult on the message thread.

    Usage: new FeedbackClient (payload, handler), then startThread(). From then on the client owns
    itself: the message that carries its outcome deletes it after calling the handler. Deleting a
    client earlier cancels it without calling the handler. When the framework shuts down (the host
    closes the last instance) every client still running is cancelled; none outlives the module. */
class FeedbackClient : public juce::Thread
{
public:
    struct Result
    {
        bool ok = false;
        juce::String message; // the service's message, or an error code when ok is false
    };

    using ResultHandler = std::function<void (const Result&)>;

    static constexpr const char* path = "/v1/kv3/feedback";

    FeedbackClient (juce::String payloadToPost, ResultHandler handler);
    ~FeedbackClient() override;

    void run() override;

    /** Appends plugin_name, plugin_version, os_name and daw_name to a report under construction. */
    static void addHostInfo (juce::DynamicObject& report);

    /** The complete report for a category ("feature", "bug", "other") and the user's text, as posted. */
    static juce::String makePayload (const juce::String& category, const juce::String& message);

    /** The short text the feedback dialog shows for an error code. */
    static juce::String describeError (const juce::String& code);

    /** The outcome a reply body stands for; exposed so that the service's tests check its replies with it. */
    static Result checkReply (const juce::String& body);

    /** For the tests: points every client at a service on this machine; any other host is refused.
        Only code linked into the module can call it (nothing reads a file or the environment for it),
        and the plug-in itself never does. */
    static bool pointAtLoopbackForTests (const juce::String& scheme, int port, const juce::String& host = "127.0.0.1");
    static void useBuiltInEndpoint();
    static FeedbackEndpoint currentEndpoint();

private:
    friend class FeedbackClientRegistry;

    juce::String payload;
    std::atomic<bool> cancelled { false };
    ResultHandler onResult;
    juce::CriticalSection connectionLock;
    juce::WebInputStream* currentStream = nullptr;
    const std::uint64_t id;

    void setCurrentStream (juce::WebInputStream* stream);
    bool stopRequested() const;
    void requestStop();
    void cancelCurrentStream();
    void deliver (const Result& result);

    JUCE_DECLARE_NON_COPYABLE (FeedbackClient) // no leak detector: a client stuck past its grace periods is left on purpose
};
} // namespace kv3
