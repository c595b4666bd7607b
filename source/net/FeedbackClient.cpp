#include "net/FeedbackClient.h"

#include "net/FeedbackExchange.h"
#include "net/HmacSha256.h"
#include "net/JsonNesting.h"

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
std::optional<FeedbackClient::Timeouts> testTimeouts;

/** The framework's JSON writer writes U+0007 as \a, which is no JSON escape: the service would refuse
    the report. Every other character it writes validly. A backslash it writes itself is doubled, so
    an escape starts at every second backslash of a run. */
juce::String withJsonBellEscape (const juce::String& json)
{
    juce::String fixed;
    fixed.preallocateBytes (json.getNumBytesAsUTF8() + 16);
    for (auto p = json.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != '\\' || p.isEmpty())
        {
            fixed << juce::String::charToString (c);
            continue;
        }
        const auto escaped = p.getAndAdvance();
        fixed << (escaped == 'a' ? juce::String ("\\u0007") : "\\" + juce::String::charToString (escaped));
    }
    return fixed;
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}
} // namespace

//==============================================================================
/** Every client that has not been deleted yet, so that the outcome messages and the framework's
    shutdown find them, and every exchange thread its client gave up on. When the host closes the last
    instance the framework shuts down and all of them are stopped: no thread may run on in a module
    the host may unload next. */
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

    void cancel (std::uint64_t id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = clients.find (id); found != clients.end())
            found->second->exchange->requestStop();
    }

    /** Posts a client's outcome message while the client is still registered; otherwise (deleted,
        or taken by the shutdown, after which there may be no message manager) drops it. */
    void post (std::uint64_t id, std::unique_ptr<juce::MessageManager::MessageBase> message)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (clients.count (id) != 0)
            message.release()->post();
    }

    void abandon (std::unique_ptr<FeedbackExchange> exchange)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        abandoned.push_back (std::move (exchange));
    }

    /** Stops every exchange and waits for all of them together, 1.5 s at most. */
    void stopAll()
    {
        auto running = takeAll();
        for (auto& exchange : running)
            exchange->requestStop();
        waitForAll (running, firstGraceMs);
        for (auto& exchange : running)
            exchange->cancelCurrentStream();
        waitForAll (running, secondGraceMs);

        for (auto& exchange : running)
            if (exchange->isThreadRunning())
                leaveRunning (std::move (exchange));
    }

private:
    /** Runs when the framework shuts down, before its message manager goes. */
    struct ShutdownHook : public juce::DeletedAtShutdown
    {
        ~ShutdownHook() override { instance().frameworkShuttingDown(); }
    };

    std::mutex mutex;
    std::map<std::uint64_t, FeedbackClient*> clients;
    std::vector<std::unique_ptr<FeedbackExchange>> abandoned;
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

    /** The exchanges of all clients (which are deleted) and the ones given up before. */
    std::vector<std::unique_ptr<FeedbackExchange>> takeAll()
    {
        std::vector<FeedbackClient*> owners;
        std::vector<std::unique_ptr<FeedbackExchange>> all;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (auto& entry : clients)
                owners.push_back (entry.second);
            clients.clear();
            all = std::move (abandoned);
            abandoned.clear();
        }
        for (auto* client : owners)
        {
            all.push_back (std::move (client->exchange));
            delete client; // without its exchange it has nothing to wait for
        }
        return all;
    }

    static void waitForAll (const std::vector<std::unique_ptr<FeedbackExchange>>& running, int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        for (auto& exchange : running)
        {
            const auto now = juce::Time::getMillisecondCounter();
            exchange->waitForThreadToExit (now < deadline ? (int) (deadline - now) : 0);
        }
    }

    /** A thread that ignored its cancellation for 1.5 s (stuck inside the network library) is left
        to end by itself. Killing it could leave the allocator's or the network library's locks held
        and hang or crash the host later; instead the module stays loaded until the host process
        ends, so that the thread's code is never unmapped under it. Its exchange object is not
        deleted: the thread may still use it. */
    static void leaveRunning (std::unique_ptr<FeedbackExchange> exchange)
    {
        exchange.release();
        static juce::DynamicLibrary* pinnedModule = nullptr; // never closed on purpose
        if (pinnedModule != nullptr)
            return;
        pinnedModule = new juce::DynamicLibrary();
        pinnedModule->open (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    }
};

//==============================================================================
/** Carries a client's outcome to the message thread, calls its handler there (unless the client
    was stopped: then there is no outcome), then deletes the client. */
class FeedbackOutcomeMessage : public juce::MessageManager::MessageBase
{
public:
    FeedbackOutcomeMessage (std::uint64_t clientId, std::optional<FeedbackClient::Result> outcome,
                            FeedbackClient::ResultHandler handler)
        : id (clientId), result (std::move (outcome)), onResult (std::move (handler))
    {
    }

    void messageCallback() override
    {
        auto client = FeedbackClientRegistry::instance().take (id);
        if (client == nullptr)
            return; // deleted by its owner or stopped with the framework: nobody waits for the outcome

        if (result.has_value() && onResult)
            onResult (*result);
    }

private:
    const std::uint64_t id;
    const std::optional<FeedbackClient::Result> result;
    const FeedbackClient::ResultHandler onResult;
};

//==============================================================================
FeedbackClient::FeedbackClient (juce::String payloadToPost, ResultHandler handler)
    : id (FeedbackClientRegistry::instance().add (this))
{
    exchange = std::make_unique<FeedbackExchange> (
        std::move (payloadToPost), currentTimeouts(),
        [clientId = id, onResult = std::move (handler)] (std::optional<Result> outcome)
        {
            FeedbackClientRegistry::instance().post (
                clientId, std::make_unique<FeedbackOutcomeMessage> (clientId, std::move (outcome), onResult));
        });
}

FeedbackClient::~FeedbackClient()
{
    FeedbackClientRegistry::instance().remove (id);
    if (exchange == nullptr)
        return;

    exchange->requestStop();
    // waitForThreadToExit rather than stopThread: the framework's stopThread kills a thread that
    // misses its time-out, which can leave locks held inside the host.
    if (! exchange->waitForThreadToExit (firstGraceMs))
    {
        exchange->cancelCurrentStream();
        exchange->waitForThreadToExit (secondGraceMs);
    }
    if (exchange->isThreadRunning())
        FeedbackClientRegistry::instance().abandon (std::move (exchange));
}

void FeedbackClient::startThread()
{
    exchange->startThread();
}

bool FeedbackClient::isThreadRunning() const
{
    return exchange != nullptr && exchange->isThreadRunning();
}

void FeedbackClient::cancel (std::uint64_t ticket)
{
    FeedbackClientRegistry::instance().cancel (ticket);
}

FeedbackClient::Result FeedbackClient::checkReply (const juce::String& body)
{
    // Measured first: the framework's parser recurses once per level of nesting.
    if (jsonNestsDeeperThan (body, maxReplyNesting))
        return { false, "bad_response" };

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
    return withJsonBellEscape (juce::JSON::toString (juce::var (report.release())));
}

juce::String FeedbackClient::describeError (const juce::String& code)
{
    static const std::pair<const char*, const char*> texts[] = {
        { "network_unreachable", "no connection" },
        { "connect_failed", "no connection" },
        { "no_network_library", "not possible on this system (its network library is missing)" },
        { "timeout", "the service did not answer" },
        { "invalid_signature", "verification failed" },
        { "bad_signature", "verification failed" },
        { "bad_response", "bad server reply" },
        { "reply_too_large", "the server's reply was too long" },
        { "payload_too_large", "message too long" },
        { "headers_too_large", "refused by the service" },
        { "not_json", "refused by the service" },
        { "invalid_request", "refused by the service" },
        { "bad_request", "refused by the service" },
        { "unsupported_media_type", "refused by the service" },
        { "not_found", "refused by the service" },
        { "method_not_allowed", "refused by the service" },
        { "request_timeout", "connection too slow, try later" },
        { "rate_limited", "rate limited, try later" },
        { "db_error", "the service could not store it, try later" },
        { "internal_error", "server error" },
        { "unavailable", "service unavailable, try later" },
    };
    for (const auto& [known, text] : texts)
        if (code == known)
            return text;
    return code.isEmpty() ? juce::String ("unknown error") : code;
}

bool FeedbackClient::canConnectOnThisSystem()
{
   #if JUCE_USE_CURL && JUCE_LOAD_CURL_SYMBOLS_LAZILY
    // The framework opens the first of these names that loads and then needs every one of these
    // functions from it; when one is missing it uses the library it does not have.
    static const char* const needed[] = {
        "curl_easy_init",      "curl_easy_setopt",      "curl_easy_cleanup",        "curl_easy_getinfo",
        "curl_multi_add_handle", "curl_multi_cleanup",  "curl_multi_fdset",         "curl_multi_info_read",
        "curl_multi_init",     "curl_multi_perform",    "curl_multi_remove_handle", "curl_multi_timeout",
        "curl_slist_append",   "curl_slist_free_all",   "curl_version_info",
    };
    for (const auto* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3" })
    {
        juce::DynamicLibrary library;
        if (! library.open (name))
            continue;
        for (const auto* function : needed)
            if (library.getFunction (function) == nullptr)
                return false;
        return true;
    }
    return false;
   #else
    return true;
   #endif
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

void FeedbackClient::useTimeoutsForTests (Timeouts timeouts)
{
    const std::lock_guard<std::mutex> lock (endpointMutex);
    testTimeouts = timeouts;
}

void FeedbackClient::useBuiltInTimeouts()
{
    const std::lock_guard<std::mutex> lock (endpointMutex);
    testTimeouts.reset();
}

FeedbackClient::Timeouts FeedbackClient::currentTimeouts()
{
    const std::lock_guard<std::mutex> lock (endpointMutex);
    return testTimeouts.value_or (Timeouts {});
}

} // namespace kv3
