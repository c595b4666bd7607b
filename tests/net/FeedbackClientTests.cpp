/*
 * Checks the feedback client from end to end. It covers the JSON payload it builds, its error
 * texts, the loopback endpoint switch and the build settings, then real sends to local servers
 * scripted to answer well, badly, slowly or not at all. The endpoint and time-outs are
 * process-wide, so the fixtures put them back in TearDown and the plain tests reset them by hand.
 * Each send goes through kv3test helpers that wait for the client's result, so the outcome and the
 * user-visible status line are checked together.
 */
#include "support/NetTestSupport.h"

#include "net/FeedbackClient.h"

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
using kv3::FeedbackClient;
using kv3test::ScriptedServer;
using kv3test::signedByService;

TEST (FeedbackPayload, HasTheSixMembersInOrderWithTheTrimmedMessageAndTheHostInformation)
{
    // Leading and trailing spaces, newlines and tabs must all be trimmed from the message.
    const auto payload = FeedbackClient::makePayload ("feature", "  \n more bass \t ");
    auto parsed = juce::JSON::parse (payload);
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);

    // Members are read in the order the parsed object keeps them, so the joined string checks
    // their order as well as their names.
    juce::StringArray keys;
    for (const auto& member : object->getProperties())
        keys.add (member.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "category,message,plugin_name,plugin_version,os_name,daw_name");
    EXPECT_EQ (parsed["category"], juce::var ("feature"));
    EXPECT_EQ (parsed["message"], juce::var ("more bass"));
    EXPECT_EQ (parsed["plugin_name"], juce::var ("KV-3"));
    EXPECT_EQ (parsed["plugin_version"], juce::var ("1.0.0"));
    EXPECT_EQ (parsed["os_name"], juce::var (juce::SystemStats::getOperatingSystemName()));
    EXPECT_EQ (parsed["daw_name"], juce::var ("Unknown")); // no known host around the tests
    EXPECT_TRUE (payload.containsChar ('\n')) << "the framework's multi-line form";
}

TEST (FeedbackPayload, IsStrictJsonForEveryCharacterTheTextBoxTakes)
{
    juce::Array<juce::juce_wchar> characters;
    // Starts at 1 and covers every character below 0x20; the added list mixes non-ASCII
    // characters, one beyond 0xFFFF, and the quote, backslash and slash that JSON escapes.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        characters.add (c);
    characters.addArray (juce::Array<juce::juce_wchar> { 0x7F, 0x80, 0xA0, 0x2028, 0xFEFF, 0x1F3B8, '"', '\\', '/' });

    juce::StringArray texts { "\\a", "\\\\a", "\a\\a\a", "a\\\a" }; // a written backslash before "a", and BEL beside one
    juce::String all;
    for (const auto c : characters)
    {
        texts.add ("x" + juce::String::charToString (c) + "y");
        all << juce::String::charToString (c);
    }
    // A last text holds all of them at once, so escapes next to each other are checked too.
    texts.add ("x" + all + "y");

    for (const auto& text : texts)
    {
        const auto payload = FeedbackClient::makePayload ("other", text).toStdString();
        nlohmann::json parsed;
        // nlohmann's parser rejects raw control characters and bad escapes, so any such slip in
        // the payload throws here; the payload is printed on failure.
        ASSERT_NO_THROW (parsed = nlohmann::json::parse (payload)) << payload;
        // A round trip: the parsed message must equal the original text, so escaping must not
        // change it.
        EXPECT_EQ (parsed["message"], text.toStdString()) << payload;
    }
}

TEST (FeedbackErrors, EachCodeHasItsText)
{
    // The last entry shows that a code not in the table, such as a server's own sentence, comes
    // back unchanged.
    const std::pair<const char*, const char*> table[] = {
        { "network_unreachable", "no connection" }, { "connect_failed", "no connection" },
        { "invalid_signature", "verification failed" }, { "bad_signature", "verification failed" },
        { "bad_response", "bad server reply" }, { "rate_limited", "rate limited, try later" },
        { "timeout", "the service did not answer" }, { "reply_too_large", "the server's reply was too long" },
        { "no_network_library", "not possible on this system (its network library is missing)" },
        { "", "unknown error" }, { "Server is full", "Server is full" },
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ (FeedbackClient::describeError (code), juce::String (text)) << code;
}

TEST (FeedbackEndpointSwitch, PointsOnlyAtThisMachine)
{
    // An https endpoint on a remote host, another scheme and port 0 are each refused, and a
    // refusal leaves the built-in endpoint in place.
    EXPECT_FALSE (FeedbackClient::pointAtLoopbackForTests ("https", 443, "feedback.example.com"));
    EXPECT_FALSE (FeedbackClient::pointAtLoopbackForTests ("ftp", 8787));
    EXPECT_FALSE (FeedbackClient::pointAtLoopbackForTests ("http", 0));
    EXPECT_EQ (FeedbackClient::currentEndpoint().host, kv3::builtInFeedbackEndpoint().host);

    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", 8787, "::1"));
    // An IPv6 host is put in brackets in the URL, and the fixed path follows the port.
    EXPECT_EQ (FeedbackClient::currentEndpoint().urlFor (FeedbackClient::path), "http://[::1]:8787/v1/kv3/feedback");
    // The switch is shared by the whole process, so it is restored for the tests that follow.
    FeedbackClient::useBuiltInEndpoint();
}

TEST (FeedbackBuildSettings, AreTheConfiguredValues)
{
    // The expected values come from build definitions, so the test follows whatever the build
    // configured.
    EXPECT_EQ (kv3::builtInFeedbackEndpoint().urlFor (FeedbackClient::path), juce::String (KV3_TEST_EXPECTED_URL));
    EXPECT_EQ (kv3::feedbackVerificationKey(), juce::String (KV3_TEST_EXPECTED_KEY));
    EXPECT_EQ (kv3::feedbackVerificationKey().length(), 64);
    EXPECT_EQ (kv3::homepageUrl(), juce::String (KV3_TEST_EXPECTED_HOMEPAGE));
    EXPECT_EQ (kv3::chatInviteUrl(), juce::String (KV3_TEST_EXPECTED_CHAT));
}

TEST (FeedbackBuildSettings, NeitherKeyNorHostNameIsPlainTextInTheBuiltModule)
{
    juce::MemoryBlock module;
    // Reads the built plugin module's raw bytes; if the file is missing the test fails rather than
    // passing with nothing to search.
    ASSERT_TRUE (juce::File (KV3_VST3_MODULE_FILE).loadFileAsData (module));
    const std::string contents (static_cast<const char*> (module.getData()), module.getSize());
    // npos means that exact byte sequence appears nowhere in the file.
    for (const auto* secret : { KV3_TEST_EXPECTED_KEY, KV3_TEST_EXPECTED_HOST, KV3_TEST_EXPECTED_HOMEPAGE })
        EXPECT_EQ (contents.find (secret), std::string::npos) << secret;
}

//==============================================================================
/** One scripted reply of the service and the line the dialog shows for it. */
struct ReplyCase
{
    // Also used as the test instance's name, so it must be a valid gtest parameter name.
    std::string name;
    ScriptedServer::Answer answer;
    // Whether the client must report success.
    bool ok;
    // The full status line the dialog shows.
    std::string line;
};

std::string withUpperCaseSignature (std::string reply)
{
    // 13 is the length of the searched text, so at points at the signature's first character; the
    // next 64 characters are upper-cased, which assumes a 64-digit hex signature.
    const auto at = reply.find ("\"signature\":\"") + 13;
    std::transform (reply.begin() + (long) at, reply.begin() + (long) at + 64, reply.begin() + (long) at, ::toupper);
    return reply;
}

std::string withoutSignature (std::string reply)
{
    // Cuts the reply at the signature member and closes the object again, which relies on the
    // signature being the last member.
    return reply.substr (0, reply.find (",\"signature\"")) + "}";
}

/** The reply with white space before it, to the given length. */
std::string paddedTo (const std::string& reply, size_t length)
{
    // A 100-byte reply padded to 150 gets 50 leading spaces; length must not be below the reply's
    // size.
    return std::string (length - reply.size(), ' ') + reply;
}

/** Every reason the service signs a refusal with, and the line the user reads for it. */
constexpr std::pair<const char*, const char*> signedRefusals[] = {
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

std::vector<ReplyCase> replyCases()
{
    // If the reply ends with the signature's closing quote and brace, the third-last character is
    // its last hex digit: '0' becomes '1' and anything else becomes '0', so it always changes
    // while the JSON stays valid.
    auto wrong = signedByService ("ok", "received");
    wrong[wrong.size() - 3] = wrong[wrong.size() - 3] == '0' ? '1' : '0';
    // The limit is taken from the client itself, so the boundary cases follow it: a reply of
    // exactly limit bytes passes and one of limit + 1 fails.
    const auto limit = (size_t) FeedbackClient::maxReplyBytes;
    // From the expectations, the status match is case-sensitive ("OK" fails although signed),
    // while the hex signature is accepted in upper case.
    std::vector<ReplyCase> cases {
        { "signed_ok", { 200, signedByService ("ok", "received") }, true, "Feedback sent. Thank you!" },
        { "signed_success", { 200, signedByService ("success", "stored") }, true, "Feedback sent. Thank you!" },
        { "signed_OK_in_capitals", { 200, signedByService ("OK", "received") }, false, "Could not send: received" },
        { "upper_case_signature", { 200, withUpperCaseSignature (signedByService ("ok", "received")) }, true,
          "Feedback sent. Thank you!" },
        { "wrong_signature", { 200, wrong }, false, "Could not send: verification failed" },
        { "no_signature", { 200, withoutSignature (signedByService ("ok", "received", "")) }, false,
          "Could not send: verification failed" },
        { "html_500", { 500, "<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html" }, false,
          "Could not send: bad server reply" },
        { "empty_body", { 200, "" }, false, "Could not send: bad server reply" },
        { "json_array", { 200, "[\"ok\"]" }, false, "Could not send: bad server reply" },
        // parsed on the client's thread, whose stack is 512 KiB: nesting this deep would overflow it
        { "nested_40000_deep", { 200, std::string (40000, '[') }, false, "Could not send: bad server reply" },
        { "nested_in_a_signed_reply", { 200, "{\"extra\":" + std::string (20000, '[') + std::string (20000, ']') + "," +
                                           signedByService ("ok", "received").substr (1) }, false, "Could not send: bad server reply" },
        { "brackets_inside_text_do_not_nest", { 400, signedByService ("error", "\"[{" + std::string (20, '[')) }, false,
          "Could not send: \"[{" + std::string (20, '[') },
        { "reply_of_64_KiB", { 200, paddedTo (signedByService ("ok", "received"), limit) }, true, "Feedback sent. Thank you!" },
        { "reply_over_64_KiB", { 200, paddedTo (signedByService ("ok", "received"), limit + 1) }, false,
          "Could not send: the server's reply was too long" },
    };
    // Each signed refusal arrives with status 400 and its reason as the message, and the dialog
    // shows the mapped line after "Could not send: ".
    for (const auto& [reason, line] : signedRefusals)
        cases.push_back ({ std::string ("signed_") + reason, { 400, signedByService ("error", reason) }, false,
                           std::string ("Could not send: ") + line });
    return cases;
}

// gtest prints the parameter by this name in failure messages instead of dumping the struct.
void PrintTo (const ReplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptedReply : public testing::TestWithParam<ReplyCase>
{
protected:
    // Every case points the client at its own server, so the endpoint is restored even when an
    // assertion ends the test early.
    void TearDown() override { FeedbackClient::useBuiltInEndpoint(); }
};

TEST_P (ScriptedReply, ReachesTheStatusLineWithItsText)
{
    const auto& c = GetParam();
    ScriptedServer server (c.answer);
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", server.port()));

    // An empty optional means no outcome arrived within the wait, which fails here instead of
    // hanging.
    const auto result = kv3test::sendAndWait (kv3test::reportPayload());
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->ok, c.ok);
    EXPECT_EQ (kv3test::statusLine (*result), c.line);
    EXPECT_EQ (server.requestsSeen(), 1) << "sent exactly once";
}

// The lambda names each instance after ReplyCase::name, for example
// Feedback/ScriptedReply.ReachesTheStatusLineWithItsText/signed_ok.
INSTANTIATE_TEST_SUITE_P (Feedback, ScriptedReply, testing::ValuesIn (replyCases()),
                          [] (const testing::TestParamInfo<ReplyCase>& p) { return p.param.name; });

TEST (FeedbackConnection, RefusedConnectionIsNoConnection)
{
    // A loopback port with nothing listening, so the connection is refused at once.
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", kv3test::closedLoopbackPort()));
    const auto result = kv3test::sendAndWait (kv3test::reportPayload());
    // Restored before the assertions, because a failing ASSERT returns from the test and would
    // skip a later reset.
    FeedbackClient::useBuiltInEndpoint();

    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (result->ok);
    // A refused connection reports the same code as an unreachable network, which maps to "no
    // connection".
    EXPECT_EQ (result->message, "network_unreachable");
    EXPECT_EQ (kv3test::statusLine (*result), "Could not send: no connection");
}

//==============================================================================
/** A server that takes the request and never answers. */
class SilentServer : public testing::Test
{
protected:
    // As the class comment says, this server takes the request and never answers.
    ScriptedServer server { { 200, {}, "application/json", true } };
    bool called = false;

    void SetUp() override { ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", server.port())); }
    void TearDown() override { FeedbackClient::useBuiltInEndpoint(); }

    FeedbackClient* startHangingClient()
    {
        // Returned without being deleted; the caller deletes it or leaves it to the framework's
        // shutdown.
        auto* client = new FeedbackClient (kv3test::reportPayload(), [this] (const auto&) { called = true; });
        // Counting the requests before the start means the wait ends only when this client's
        // request arrives, even when a second client is started.
        const int before = server.requestsSeen();
        client->startThread();
        // Waits up to 5 s; the result is not checked here because callers assert on the request
        // count.
        kv3test::pumpMessagesUntil ([this, before] { return server.requestsSeen() > before; }, 5000);
        return client;
    }
};

TEST_F (SilentServer, DestroyingTheClientCancelsItWithoutCallbackOrHang)
{
    auto* client = startHangingClient();
    ASSERT_EQ (server.requestsSeen(), 1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Deleting the client while its send hangs must stop the send and drop the callback.
    delete client;
    // bounded by the 1.5 s of grace (then the thread is left to the shutdown), with room for a
    // loaded machine: only a wait without bound fails
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0 + 5000.0);

    kv3test::pumpMessagesUntil ([] { return false; }, 300); // any late message is handled here
    // A cancelled client must never call back, even through a message queued before it was
    // deleted.
    EXPECT_FALSE (called);
}

TEST_F (SilentServer, FrameworkShutdownStopsHangingClientsWithinTheGracePeriods)
{
    // The host closing the last instance shuts the framework down; then the module may be unloaded.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child runs the shutdown and reports through stderr and its exit code; the threadsafe
    // style re-runs the test binary for the child, and _Exit skips static destructors and atexit
    // handlers, so no teardown in the child can change the code.
    EXPECT_EXIT (
        {
            startHangingClient();
            startHangingClient();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::DeletedAtShutdown::deleteAll();
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
            std::fprintf (stderr, "shutdown took %.0f ms, callback %s\n", elapsed, called ? "called" : "not called");
            // bounded by the 1.5 s of grace, with room for a loaded machine
            std::_Exit (elapsed < 1500.0 + 5000.0 && ! called && server.requestsSeen() == 2 ? 0 : 1);
        },
        testing::ExitedWithCode (0), "shutdown took");
}
TEST_F (SilentServer, CancelStopsTheSendWithoutCallbackAndTheClientIsDeleted)
{
    // The shared count only serves as a witness: once the test drops its own reference, the weak
    // pointer expires exactly when the client destroys its handler.
    auto handlerCopies = std::make_shared<int> (0);
    std::weak_ptr<int> watch = handlerCopies;
    auto* client = new FeedbackClient (kv3test::reportPayload(), [this, handlerCopies] (const auto&) { called = true; });
    handlerCopies.reset(); // from now on only the client holds it
    // The ticket is taken before the start, so the test never uses the client pointer after
    // cancel.
    const auto ticket = client->getId();
    client->startThread();
    ASSERT_TRUE (kv3test::pumpMessagesUntil ([this] { return server.requestsSeen() == 1; }, 5000));

    FeedbackClient::cancel (ticket); // returns at once
    // The test never deletes the client; it waits up to 10 s for the client to delete itself and
    // with it the handler copy.
    EXPECT_TRUE (kv3test::pumpMessagesUntil ([&watch] { return watch.expired(); }, 10000)) << "the client was not deleted";
    EXPECT_FALSE (called);
    FeedbackClient::cancel (ticket); // a ticket whose client is gone does nothing
}

//==============================================================================
/** Servers that never give a full answer, with time-outs short enough for a test. */
class NoAnswer : public testing::Test
{
protected:
    // Values in milliseconds; going by the tests below, the second value bounds the whole
    // exchange.
    void SetUp() override { FeedbackClient::useTimeoutsForTests ({ 1000, 2000 }); }
    void TearDown() override
    {
        FeedbackClient::useBuiltInTimeouts();
        FeedbackClient::useBuiltInEndpoint();
    }

    static void expectNoAnswerFrom (int port)
    {
        ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", port));
        // Waits up to 20 s, well past every time-out set here, so a client that ignores them shows
        // up as no result.
        const auto result = kv3test::sendAndWait (kv3test::reportPayload(), 20000);
        ASSERT_TRUE (result.has_value()) << "no outcome: the send still waits";
        EXPECT_FALSE (result->ok);
        EXPECT_EQ (result->message, "timeout");
        EXPECT_EQ (kv3test::statusLine (*result), "Could not send: the service did not answer");
    }
};

TEST_F (NoAnswer, AReplyThatNeverEndsEndsWithTheWholeExchangeTimeOut)
{
    // A reply that begins and never ends can only be given up by the 2 s limit on the whole
    // exchange.
    ScriptedServer server ({ 200, {}, "application/json", false, true });
    expectNoAnswerFrom (server.port());
}

TEST_F (NoAnswer, AServerThatTakesTheRequestAndStaysSilentIsGivenUp)
{
    FeedbackClient::useTimeoutsForTests ({ 1000, 60000 }); // the stall, not the whole exchange, ends it
    ScriptedServer server ({ 200, {}, "application/json", true });
    expectNoAnswerFrom (server.port());
}

TEST_F (NoAnswer, AConnectionThatNeverCompletesEndsWithTheConnectTimeOut)
{
    FeedbackClient::useTimeoutsForTests ({ 1000, 60000 });
    // Holds a port whose connection attempts never complete, so only the connect time-out can end
    // the send.
    kv3test::UnansweredConnectPort port;
    expectNoAnswerFrom (port.port());
}
} // namespace
