#include "net/FeedbackClient.h"

#include "net/HmacSha256.h"

#include <juce_audio_processors/juce_audio_processors.h> // PluginHostType
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kv3
{
namespace
{
constexpr int firstGraceMs = 1000;
constexpr int secondGraceMs = 500;

std::mutex endpointMutex;
std::optional<FeedbackEndpoint> testEndpoint;

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}
} // namespace

//==============================================================================
/** Every client that has not been deleted yet, so that the delivery messages and the framework's
    shutdown find them. When the host closes the last instance the framework shuts down and every
    running client is cancelled: its thread must not run on in a module the host may unload next. */
class FeedbackClientRegistry
{
public:
    static FeedbackClientRegistry& instance()
    {
        static FeedbackClientRegistry registry;
        return registry;
    }

    ~FeedbackClientRegistry() { stopAll(); }

    std::uint64_t add (FeedbackClient* client)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (shutdownHook == nullptr)
            shutdownHook = new ShutdownHook();
        clients[++lastId] = client;
        return lastId;
    }

    void remove (std::uint64_t id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        clients.erase (id);
    }

    /** The client, if nobody has deleted or given it up yet; the caller deletes it. */
    std::unique_ptr<FeedbackClient> take (std::uint64_t id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = clients.find (id);
        if (found == clients.end())
            return nullptr;
        std::unique_ptr<FeedbackClient> client (found->second);
        clients.erase (found);
        return client;
    }

    /** Cancels every client and waits for all of them together, 1.5 s at most. */
    void stopAll()
    {
        const auto running = takeAll();
        for (auto* client : running)
            client->requestStop();
        waitForAll (running, firstGraceMs);
        for (auto* client : running)
            client->cancelCurrentStream();
        waitForAll (running, secondGraceMs);

        for (auto* client : running)
        {
            if (client->isThreadRunning())
                abandon (client);
            else
                delete client;
        }
    }

private:
    /** Runs when the framework shuts down, before its message manager goes. */
    struct ShutdownHook : public juce::DeletedAtShutdown
    {
        ~ShutdownHook() override { instance().frameworkShuttingDown(); }
    };

    std::mutex mutex;
    std::map<std::uint64_t, FeedbackClient*> clients;
    std::uint64_t lastId = 0;
    ShutdownHook* shutdownHook = nullptr;

    void frameworkShuttingDown()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            shutdownHook = nullptr;
        }
        stopAll();
    }

    std::vector<FeedbackClient*> takeAll()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<FeedbackClient*> all;
        for (auto& entry : clients)
            all.push_back (entry.second);
        clients.clear();
        return all;
    }

    static void waitForAll (const std::vector<FeedbackClient*>& running, int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        for (auto* client : running)
        {
            const auto now = juce::Time::getMillisecondCounter();
            client->waitForThreadToExit (now < deadline ? (int) (deadline - now) : 0);
        }
    }

    /** A thread that ignored its cancellation for 1.5 s (stuck inside the network library) is left
        to end by itself. Killing it could leave the allocator's or the network library's locks held
        and hang or crash the host later; instead the module stays loaded until the host process
        ends, so that the thread's code is never unmapped under it. The client object is not deleted:
        its thread may still use it. */
    static void abandon (FeedbackClient*)
    {
        static juce::DynamicLibrary* pinnedModule = nullptr; // never closed on purpose
        if (pinnedModule != nullptr)
            return;
        pinnedModule = new juce::DynamicLibrary();
        pinnedModule->open (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    }
};

//==============================================================================
/** Carries a client's outcome to the message thread, calls its handler there, then deletes the client. */
class FeedbackOutcomeMessage : public juce::MessageManager::MessageBase
{
public:
    FeedbackOutcomeMessage (std::uint64_t clientId, FeedbackClient::Result outcome, FeedbackClient::ResultHandler handler)
        : id (clientId), result (std::move (outcome)), onResult (std::move (handler))
    {
    }

    void messageCallback() override
    {
        auto client = FeedbackClientRegistry::instance().take (id);
        if (client == nullptr)
            return; // deleted by its owner or stopped with the framework: nobody waits for the outcome

        if (onResult)
            onResult (result);
    }

private:
    const std::uint64_t id;
    const FeedbackClient::Result result;
    const FeedbackClient::ResultHandler onResult;
};

//==============================================================================
FeedbackClient::FeedbackClient (juce::String payloadToPost, ResultHandler handler)
    : juce::Thread ("KV3_FeedbackClient"),
      payload (std::move (payloadToPost)),
      onResult (std::move (handler)),
      id (FeedbackClientRegistry::instance().add (this))
{
}

FeedbackClient::~FeedbackClient()
{
    FeedbackClientRegistry::instance().remove (id);
    requestStop();

    // waitForThreadToExit rather than stopThread: the framework's stopThread kills a thread that
    // misses its time-out, which can leave locks held inside the host.
    if (! waitForThreadToExit (firstGraceMs))
    {
        cancelCurrentStream();
        waitForThreadToExit (secondGraceMs);
    }
    // The base class would wait for a thread still running, but only after this object's members are
    // gone; wait here, while the thread may still use them.
    waitForThreadToExit (-1);
}

void FeedbackClient::run()
{
    const auto url = juce::URL (currentEndpoint().urlFor (path))
                         .withPOSTData (juce::MemoryBlock (payload.toRawUTF8(), payload.getNumBytesAsUTF8()));
    juce::WebInputStream stream (url, true);
    stream.withExtraHeaders ("Content-Type: application/json");

    setCurrentStream (&stream);
    // a stop that came before the stream was registered found nothing to cancel
    if (stopRequested())
    {
        setCurrentStream (nullptr);
        return;
    }
    // The framework's curl path reports a refused connection or a failed TLS handshake as connected,
    // with the transfer ended before any HTTP status arrived: that is no connection too.
    const bool connected = stream.connect (nullptr) && stream.getStatusCode() != 0;

    // A stopped client is deleted by whoever stopped it (its destructor or the framework's shutdown),
    // so nothing is posted: after a shutdown there may be no message manager left to post to.
    if (stopRequested())
    {
        setCurrentStream (nullptr);
        return;
    }

    if (! connected)
    {
        setCurrentStream (nullptr);
        return deliver ({ false, "network_unreachable" });
    }

    const auto body = stream.readEntireStreamAsString();
    setCurrentStream (nullptr);

    if (stopRequested())
        return;

    deliver (checkReply (body));
}

FeedbackClient::Result FeedbackClient::checkReply (const juce::String& body)
{
    const auto reply = juce::JSON::parse (body);
    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return { false, "bad_response" };

    const auto text = [object] (const char* key) { return object->getProperty (key).toString(); };
    const auto status = text ("status");
    const auto message = text ("message");
    const auto expected = hmacSha256Hex (feedbackVerificationKey(), status + "|" + message + "|" + text ("user"));

    // A reply without a signature is not signed, whatever the other members say.
    if (! object->hasProperty ("signature") || ! text ("signature").equalsIgnoreCase (expected))
        return { false, "bad_signature" };

    return { status == "ok" || status == "success", message };
}

void FeedbackClient::addHostInfo (juce::DynamicObject& report)
{
    report.setProperty ("plugin_name", JucePlugin_Name);
    report.setProperty ("plugin_version", JucePlugin_VersionString);
    report.setProperty ("os_name", juce::SystemStats::getOperatingSystemName());
    report.setProperty ("daw_name", juce::PluginHostType().getHostDescription());
}

juce::String FeedbackClient::makePayload (const juce::String& category, const juce::String& message)
{
    auto report = std::make_unique<juce::DynamicObject>();
    report->setProperty ("category", category);
    report->setProperty ("message", message.trim());
    addHostInfo (*report);
    return juce::JSON::toString (juce::var (report.release()));
}

juce::String FeedbackClient::describeError (const juce::String& code)
{
    if (code == "network_unreachable" || code == "connect_failed")
        return "no connection";
    if (code == "invalid_signature" || code == "bad_signature")
        return "verification failed";
    if (code == "bad_response")
        return "bad server reply";
    if (code == "db_error")
        return "server error";
    if (code == "rate_limited")
        return "rate limited, try later";
    return code.isEmpty() ? juce::String ("unknown error") : code;
}

//==============================================================================
bool FeedbackClient::pointAtLoopbackForTests (const juce::String& scheme, int port, const juce::String& host)
{
    if (! isLoopbackHost (host) || (scheme != "http" && scheme != "https") || port <= 0 || port > 65535)
        return false;

    const std::lock_guard<std::mutex> lock (endpointMutex);
    testEndpoint = FeedbackEndpoint { scheme, host, port };
    return true;
}

void FeedbackClient::useBuiltInEndpoint()
{
    const std::lock_guard<std::mutex> lock (endpointMutex);
    testEndpoint.reset();
}

FeedbackEndpoint FeedbackClient::currentEndpoint()
{
    const std::lock_guard<std::mutex> lock (endpointMutex);
    return testEndpoint.value_or (builtInFeedbackEndpoint());
}

//==============================================================================
void FeedbackClient::setCurrentStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock lock (connectionLock);
    currentStream = stream;
}

bool FeedbackClient::stopRequested() const
{
    return threadShouldExit() || cancelled.load();
}

void FeedbackClient::requestStop()
{
    cancelled.store (true);
    signalThreadShouldExit();
    cancelCurrentStream();
}

void FeedbackClient::cancelCurrentStream()
{
    const juce::ScopedLock lock (connectionLock);
    if (currentStream != nullptr)
        currentStream->cancel();
}

void FeedbackClient::deliver (const Result& result)
{
    (new FeedbackOutcomeMessage (id, result, onResult))->post();
}

} // namespace kv3
