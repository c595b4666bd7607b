// kv3-feedback-service started as the real program on a loopback port with a temporary database,
// driven with real HTTP requests; accepted replies are checked by the plug-in's own client code.
#include "support/ServiceFixture.h"

#include "Reply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <csignal>
#include <set>
#include <thread>

namespace
{
using kv3::FeedbackClient;
using kv3test::RawConnection;
using kv3test::validReport;
using nlohmann::json;

using Service = kv3test::ServiceFixture;

TEST_F (Service, StoresAReportSentByThePluginsClientAndSignsTheReply)
{
    start();
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", service->port()));
    const auto text = juce::String::fromUTF8 ("Sub \xe2\x80\x94 too quiet; \xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9 \xf0\x9f\x8e\xb8");

    const auto result = kv3test::sendAndWait (kv3test::reportPayload (text, "feature"));

    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->ok) << result->message;
    EXPECT_EQ (kv3test::statusLine (*result), "Feedback sent. Thank you!");
    const auto rows = exported();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0]["category"], "feature");
    EXPECT_EQ (rows[0]["message"], text.toStdString());
    EXPECT_EQ (rows[0]["plugin_version"], "1.0.0");
    EXPECT_EQ (rows[0]["os_name"], juce::SystemStats::getOperatingSystemName().toStdString());
    EXPECT_EQ (rows[0]["daw_name"], "Unknown");
    EXPECT_FALSE (rows[0].contains ("sender")) << "no client address is exported";
    EXPECT_THAT (rows[0]["received_at"].get<std::string>(), testing::MatchesRegex ("20[0-9-]+T[0-9:.]+Z"));
}

TEST_F (Service, AnswersHealthChecks)
{
    start();
    httplib::Client client ("127.0.0.1", service->port());
    const auto reply = client.Get ("/v1/health");
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->status, 200);
    EXPECT_TRUE (check (reply).ok);
    EXPECT_EQ (check (reply).message, "healthy");
}

TEST_F (Service, LogsOneLinePerRequestWhateverThePathDecodesTo)
{
    start();
    httplib::Client client ("127.0.0.1", service->port());
    ASSERT_TRUE (client.Get ("/v1/%0A2026-01-01T00:00:00.000Z%20forged%0D"));
    EXPECT_EQ (service->stop(), 0);
    const auto log = service->errorOutput();
    EXPECT_THAT (log, testing::Not (testing::HasSubstr ("\n2026-01-01T00:00:00.000Z forged")));
    EXPECT_THAT (log, testing::HasSubstr ("/v1/\\x0a2026-01-01T00:00:00.000Z forged\\x0d 404"));
}

//==============================================================================
struct BadBody
{
    const char* name;
    std::string body;
    int status;
    std::string code;  // the reply's message, signed like every reply
};

std::vector<BadBody> badBodies()
{
    auto with = [] (const char* key, json value) { auto r = validReport(); r[key] = value; return r.dump(); };
    auto without = [] (const char* key) { auto r = validReport(); r.erase (key); return r.dump(); };
    return {
        { "malformed_json", "{\"category\": \"bug\", \"message\": ", 400, "not_json" },
        { "not_utf8", "{\"category\":\"bug\",\"message\":\"caf\xe9\"}", 400, "not_json" },
        { "plain_text", "hello", 400, "not_json" },
        { "array", "[1,2,3]", 400, "invalid_request" },
        { "missing_member", without ("daw_name"), 400, "invalid_request" },
        { "number_for_text", with ("message", 42), 400, "invalid_request" },
        { "null_for_text", with ("os_name", nullptr), 400, "invalid_request" },
        { "unknown_member", with ("extra", "x"), 400, "invalid_request" },
        { "unknown_category", with ("category", "praise"), 400, "invalid_request" },
        { "blank_message", with ("message", " \n\t "), 400, "invalid_request" },
        { "message_4001_characters", with ("message", std::string (4001, 'a')), 400, "invalid_request" },
        { "daw_name_too_long", with ("daw_name", std::string (201, 'd')), 400, "invalid_request" },
        { "body_over_64_KiB", with ("message", std::string (70000, 'a')), 413, "payload_too_large" },
    };
}

class ServiceRefusal : public Service, public testing::WithParamInterface<BadBody>
{
};

TEST_P (ServiceRefusal, GivesAClearReplyStoresNothingAndKeepsServing)
{
    const auto& c = GetParam();
    start();
    const auto reply = post (c.body);
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->status, c.status);
    EXPECT_EQ (json::parse (reply->body)["message"], c.code);

    const auto result = check (reply);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message.toStdString(), c.code) << "a refusal the plug-in can trust and name";

    EXPECT_TRUE (check (post (validReport().dump())).ok) << "still serving";
    EXPECT_EQ (exported().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Feedback, ServiceRefusal, testing::ValuesIn (badBodies()),
                          [] (const testing::TestParamInfo<BadBody>& p) { return std::string (p.param.name); });

TEST_F (Service, StoresTextThatLooksLikeSqlAsTextControlCharactersAndTheLongestMessage)
{
    start();
    const std::string sql = "'); DROP TABLE reports; -- \" OR 1=1; \\u0000";
    const std::string bell = "beeps \a and \x1b[31m then \x01";
    std::string fourThousand;
    for (int i = 0; i < 4000; ++i)
        fourThousand += "\xc3\xa9"; // 4000 characters, 8000 bytes

    EXPECT_TRUE (check (post (validReport (sql).dump())).ok);
    EXPECT_TRUE (check (post (validReport (fourThousand).dump())).ok);
    const auto bellBody = validReport (bell).dump();
    ASSERT_THAT (bellBody, testing::HasSubstr ("\\u0007")) << "control characters travel as \\u00XX";
    EXPECT_TRUE (check (post (bellBody)).ok);

    const auto rows = exported();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0]["message"], sql);
    EXPECT_EQ (rows[1]["message"], fourThousand);
    EXPECT_EQ (rows[2]["message"], bell);
}

TEST_F (Service, RefusesReportsOverTheRateLimitPerAddress)
{
    start ({ "--rate-limit", "3" });
    std::vector<std::string> outcomes;
    for (int i = 0; i < 5; ++i)
        outcomes.push_back (check (post (validReport ("report " + std::to_string (i)).dump())).message.toStdString());

    EXPECT_THAT (outcomes, testing::ElementsAre ("received", "received", "received", "rate_limited", "rate_limited"));
    EXPECT_EQ (exported().size(), 3u);
}

TEST_F (Service, StorageFailureIsASignedDbErrorWithNothingWritten)
{
    start();
    ASSERT_TRUE (check (post (validReport().dump())).ok);
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (db, "CREATE TRIGGER refuse BEFORE INSERT ON reports BEGIN SELECT RAISE(ABORT, 'full'); END",
                             nullptr, nullptr, nullptr), SQLITE_OK);

    const auto reply = post (validReport ("lost?").dump());
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->status, 503);
    const auto result = check (reply);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (kv3test::statusLine (result), "Could not send: the service could not store it, try later");

    sqlite3_exec (db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr);
    sqlite3_close (db);
    EXPECT_TRUE (check (post (validReport ("after").dump())).ok);
    const auto rows = exported();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[1]["message"], "after");
}

TEST_F (Service, KeepsEveryReportAcrossARestart)
{
    start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (check (post (validReport ("before " + std::to_string (i)).dump())).ok);
    EXPECT_EQ (service->stop(), 0);
    EXPECT_THAT (service->errorOutput(), testing::HasSubstr ("database closed"));

    start();
    ASSERT_TRUE (check (post (validReport ("after").dump())).ok);
    const auto rows = exported();
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0]["message"], "before 0");
    EXPECT_EQ (rows[3]["message"], "after");
}

TEST_F (Service, ShutdownAnswersAndStoresWhatWasUnderWay)
{
    start();
    const auto body = validReport ("sent while the service stops").dump();
    RawConnection report (service->port()), health (service->port());
    ASSERT_TRUE (report.send (kv3test::rawPost (body).substr (0, 150)));
    ASSERT_TRUE (health.send ("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // Connections are taken in order: once a later one is answered, both above are being read.
    ASSERT_TRUE (httplib::Client ("127.0.0.1", service->port()).Get ("/v1/health"));

    kill (service->pid(), SIGTERM);
    ASSERT_TRUE (waitForLog ("stopping"));
    ASSERT_TRUE (report.send (kv3test::rawPost (body).substr (150)));
    ASSERT_TRUE (health.send ("\r\n"));

    EXPECT_EQ (kv3test::statusesOf (report.receiveAll()), std::vector<int> { 200 });
    const auto healthReply = kv3test::lastReplyOf (health.receiveAll());
    EXPECT_EQ (healthReply.status, 503);
    EXPECT_EQ (healthReply.body["message"], "unavailable");
    EXPECT_EQ (healthReply.body["reason"], "the service is stopping");
    EXPECT_EQ (service->stop(), 0);
    const auto rows = exported();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0]["message"], "sent while the service stops");
}

TEST_F (Service, CutsOffAChunkedBodyOverTheLimit)
{
    start();
    RawConnection connection (service->port());
    ASSERT_TRUE (connection.send ("POST /v1/kv3/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "4000\r\n" + std::string (0x4000, 'a') + "\r\n"; // 16 KiB each
    for (int i = 0; i < 64 && connection.send (chunk); ++i)
    {
    }
    const auto reply = connection.receiveAll();

    EXPECT_THAT (reply, testing::StartsWith ("HTTP/1.1 413"));
    EXPECT_THAT (reply, testing::HasSubstr ("payload_too_large"));
    EXPECT_TRUE (check (post (validReport().dump())).ok) << "still serving";
}

TEST_F (Service, ConcurrentClientsAreAllStoredExactlyOnceWhileASlowClientIsCutOff)
{
    start ({ "--rate-limit", "0", "--read-timeout", "1" });
    RawConnection idle (service->port()); // connects and never sends a byte
    ASSERT_TRUE (idle.connected());

    constexpr int clients = 8, perClient = 10;
    std::atomic<int> accepted { 0 };
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back ([&, c] {
            for (int i = 0; i < perClient; ++i)
            {
                const auto reply = post (validReport ("client " + std::to_string (c) + " #" + std::to_string (i)).dump());
                if (reply && check (reply).ok)
                    ++accepted;
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (accepted.load(), clients * perClient);
    std::set<std::string> messages;
    for (const auto& row : exported())
        EXPECT_TRUE (messages.insert (row["message"].get<std::string>()).second) << "stored twice: " << row["message"];
    EXPECT_EQ (messages.size(), static_cast<size_t> (clients * perClient));

    EXPECT_EQ (idle.receiveAll(), "") << "the idle connection is closed after the idle time-out";
}

//==============================================================================
TEST_F (Service, TakesItsKeyFromAFileOrTheEnvironmentAndNeverPrintsIt)
{
    const std::string otherKey = "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1";
    const auto keyFile = (folder / "key").string();
    juce::File (keyFile).replaceWithText (otherKey + "\nsecond line is ignored\n");

    for (const auto& [arguments, environment] :
         { std::pair<std::vector<std::string>, std::vector<std::string>> { { "--key-file", keyFile }, {} },
           { {}, { "KV3_FEEDBACK_KEY=" + otherKey } } })
    {
        start (arguments, environment);
        const auto reply = post (validReport().dump());
        const auto body = json::parse (reply->body);
        EXPECT_EQ (body["signature"], kv3service::hmacSha256Hex (otherKey, "ok|received|" + body["user"].get<std::string>()));
        EXPECT_EQ (check (reply).message, "bad_signature") << "the plug-in holds the build's key, not this one";
        EXPECT_EQ (service->stop(), 0);
        EXPECT_THAT (service->errorOutput(), testing::Not (testing::HasSubstr (otherKey)));
    }
}

TEST_F (Service, RefusesAKeyOnTheCommandLine)
{
    std::string output;
    EXPECT_EQ (kv3service::runCommand ({ KV3_FEEDBACK_SERVICE_FILE, "serve", "--key", "secret" }, output), 2);
}
} // namespace
