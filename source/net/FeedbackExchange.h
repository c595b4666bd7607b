#pragma once

#include "net/FeedbackClient.h"

#include <atomic>
#include <functional>
#include <optional>

namespace kv3
{
/** The thread of one FeedbackClient: posts the report, reads the reply within its limits and time-outs,
    and passes on the outcome, or nothing when it was stopped. Kept apart from the client so that a
    thread stuck inside the network library can outlive the client that gave it up. */
class FeedbackExchange : public juce::Thread
{
public:
    /** Receives the outcome on this exchange's thread; none when the exchange was stopped. */
    using Finish = std::function<void (std::optional<FeedbackClient::Result>)>;

    FeedbackExchange (juce::String payloadToPost, FeedbackClient::Timeouts, Finish);
    ~FeedbackExchange() override;

    void run() override;

    /** Asks the thread to end and aborts a connection in progress; does not wait. */
    void requestStop();
    /** Aborts the connection in progress again, for a thread that missed the first abort. */
    void cancelCurrentStream();

    /** The stack of the exchange thread: small on purpose, so that the tests prove that no reply
        can make a parser on it recurse deeply (512 KiB is also the smallest default of the systems
        the plug-in runs on). An HTTPS exchange needs less than 96 KiB of it. */
    static constexpr size_t stackBytes = 512 * 1024;

private:
    class Watchdog;

    const juce::String payload;
    const FeedbackClient::Timeouts timeouts;
    const Finish finish;
    std::atomic<bool> cancelled { false }, timedOut { false };
    juce::CriticalSection connectionLock;
    juce::WebInputStream* currentStream = nullptr;

    std::optional<FeedbackClient::Result> exchange();
    std::optional<FeedbackClient::Result> exchangeOver (juce::WebInputStream&);
    bool endedInError (juce::WebInputStream&);
    void setCurrentStream (juce::WebInputStream*);
    bool stopRequested() const;
    void timeOut();

    JUCE_DECLARE_NON_COPYABLE (FeedbackExchange)
};
} // namespace kv3
