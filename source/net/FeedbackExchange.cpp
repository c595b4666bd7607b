#include "net/FeedbackExchange.h"

#include <cmath>

namespace kv3
{
/** Ends the whole exchange at its deadline: aborts the connection from outside, since the thread of
    the exchange is blocked inside the network library while it waits. */
class FeedbackExchange::Watchdog : public juce::Thread
{
public:
    // it only waits and aborts (less than 32 KiB of stack); the rest is room for sanitizer builds
    Watchdog (FeedbackExchange& exchangeToWatch, int milliseconds)
        : juce::Thread ("KV3_FeedbackWatchdog", 128 * 1024), owner (exchangeToWatch), allowedMs (milliseconds)
    {
        startThread();
    }

    ~Watchdog() override
    {
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1); // at most the time of one abort: it never waits for the network
    }

    void run() override
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + allowedMs;
        while (! threadShouldExit())
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0)
                return owner.timeOut();
            wait ((int) std::ceil (left));
        }
    }

private:
    FeedbackExchange& owner;
    const int allowedMs;
};

//==============================================================================
namespace
{
bool hasHttpStatus (juce::WebInputStream& stream)
{
    // The framework's curl path reports a refused connection or a failed TLS handshake as connected,
    // with the transfer ended before any HTTP status arrived: that is no connection too.
    return stream.connect (nullptr) && stream.getStatusCode() != 0;
}

/** The reply body, or nothing when it is longer than the limit (the rest is not read). Only read()
    is used: it looks at the connection under the framework's lock, so an abort from another thread
    meets it safely. */
std::optional<juce::String> readLimitedBody (juce::WebInputStream& stream)
{
    juce::MemoryOutputStream body;
    char buffer[4096];
    for (;;)
    {
        const auto got = stream.read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        if (body.getDataSize() + (size_t) got > (size_t) FeedbackClient::maxReplyBytes)
            return std::nullopt;
        body.write (buffer, (size_t) got);
    }
    return body.toUTF8();
}
} // namespace

FeedbackExchange::FeedbackExchange (juce::String payloadToPost, FeedbackClient::Timeouts limits, Finish onFinish)
    : juce::Thread ("KV3_FeedbackClient", stackBytes),
      payload (std::move (payloadToPost)),
      timeouts (limits),
      finish (std::move (onFinish))
{
}

FeedbackExchange::~FeedbackExchange()
{
    // only deleted once its thread has ended, or at the end of the process
    waitForThreadToExit (-1);
}

void FeedbackExchange::run()
{
    finish (exchange());
}

std::optional<FeedbackClient::Result> FeedbackExchange::exchange()
{
    if (stopRequested())
        return std::nullopt;
    // The framework would dereference the missing library (a crash of the host): ask first.
    if (! FeedbackClient::canConnectOnThisSystem())
        return FeedbackClient::Result { false, "no_network_library" };

    const auto url = juce::URL (FeedbackClient::currentEndpoint().urlFor (FeedbackClient::path))
                         .withPOSTData (juce::MemoryBlock (payload.toRawUTF8(), payload.getNumBytesAsUTF8()));
    juce::WebInputStream stream (url, true);
    stream.withExtraHeaders ("Content-Type: application/json");
    stream.withConnectionTimeout (timeouts.connectMs);

    setCurrentStream (&stream);
    auto outcome = exchangeOver (stream);
    setCurrentStream (nullptr);

    // A stopped exchange reports nothing: whoever stopped it has given up on the outcome.
    return stopRequested() ? std::nullopt : outcome;
}

std::optional<FeedbackClient::Result> FeedbackExchange::exchangeOver (juce::WebInputStream& stream)
{
    if (stopRequested()) // a stop that came before the stream was registered found nothing to abort
        return std::nullopt;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::optional<juce::String> body;
    bool connected = false;
    {
        const Watchdog watchdog (*this, timeouts.wholeExchangeMs);
        connected = hasHttpStatus (stream);
        if (connected)
            body = readLimitedBody (stream);
    }

    // A transfer that failed only after (about) the connect time-out ran into it or stalled: the
    // framework also gives up on a connection silent for that long. A refusal comes at once.
    const auto stalled = juce::Time::getMillisecondCounterHiRes() - started >= 0.9 * timeouts.connectMs;
    if (timedOut.load())
        return FeedbackClient::Result { false, "timeout" };
    if (! connected || (body.has_value() && endedInError (stream)))
        return FeedbackClient::Result { false, stalled ? "timeout" : "network_unreachable" };
    if (! body.has_value())
        return FeedbackClient::Result { false, "reply_too_large" };
    return FeedbackClient::checkReply (*body);
}

bool FeedbackExchange::endedInError (juce::WebInputStream& stream)
{
    // under the lock of the aborts: the framework reads the connection here without its own lock
    const juce::ScopedLock lock (connectionLock);
    return stream.isError();
}

void FeedbackExchange::setCurrentStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock lock (connectionLock);
    currentStream = stream;
}

bool FeedbackExchange::stopRequested() const
{
    return threadShouldExit() || cancelled.load();
}

void FeedbackExchange::requestStop()
{
    cancelled.store (true);
    signalThreadShouldExit();
    cancelCurrentStream();
}

void FeedbackExchange::cancelCurrentStream()
{
    const juce::ScopedLock lock (connectionLock);
    if (currentStream != nullptr)
        currentStream->cancel();
}

void FeedbackExchange::timeOut()
{
    timedOut.store (true);
    cancelCurrentStream();
}
} // namespace kv3
