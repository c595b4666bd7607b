// kv3-feedback-service's HTTP rules, sent as raw bytes to the real program: what it takes, what it refuses
// and with which signed reason, requests that come pipelined or from a client that half-closes.
#include "support/ServiceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace
{
using kv3test::RawConnection;
using kv3test::rawPost;
using kv3test::validReport;

const std::string json = "Content-Type: application/json\r\n";

std::string repeatedFields (int count)
{
    std::string fields;
    for (int i = 0; i < count; ++i)
        fields += "X-Field-" + std::to_string (i) + ": x\r\n";
    return fields;
}

struct RawCase
{
    const char* name;
    std::string request;
    int status;
    std::string code; // the signed reply's message
};

void PrintTo (const RawCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<RawCase> rawCases()
{
    const auto body = validReport ("raw request").dump();
    const auto length = std::to_string (body.size());
    const std::string head = "POST /v1/kv3/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    return {
        { "json", rawPost (body), 200, "received" },
        { "json_with_charset", rawPost (body, "Content-Type: application/json; charset=utf-8\r\n"), 200, "received" },
        { "json_in_capitals", rawPost (body, "Content-Type: Application/JSON\r\n"), 200, "received" },
        { "range_on_post_is_ignored", rawPost (body, json + "Range: bytes=0-3\r\n"), 200, "received" },
        { "cross_origin_post", rawPost (body, json + "Origin: https://elsewhere.example\r\n"), 200, "received" },
        { "chunked_body", head + json + "Transfer-Encoding: chunked\r\n\r\n" + "10\r\n" + body.substr (0, 16) + "\r\n"
                              + [&] { std::ostringstream hex; hex << std::hex << body.size() - 16; return hex.str(); }()
                              + "\r\n" + body.substr (16) + "\r\n0\r\n\r\n", 200, "received" },
        { "text_plain", rawPost (body, "Content-Type: text/plain\r\n"), 415, "unsupported_media_type" },
        { "form", rawPost (body, "Content-Type: application/x-www-form-urlencoded\r\n"), 415, "unsupported_media_type" },
        { "json_lookalike", rawPost (body, "Content-Type: application/jsonp\r\n"), 415, "unsupported_media_type" },
        { "no_content_type", rawPost (body, ""), 415, "unsupported_media_type" },
        { "preflight", "OPTIONS /v1/kv3/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://elsewhere.example\r\n"
                       "Access-Control-Request-Method: POST\r\nConnection: close\r\n\r\n", 405, "method_not_allowed" },
        { "get_the_report_path", "GET /v1/kv3/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 405, "method_not_allowed" },
        { "post_to_health", rawPost ("{}", json).replace (5, 16, "/v1/health"), 405, "method_not_allowed" },
        { "unknown_path", "GET /admin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 404, "not_found" },
        { "two_different_lengths", head + json + "Content-Length: " + length + "\r\nContent-Length: 5\r\n\r\n" + body, 400, "bad_request" },
        { "two_equal_lengths", head + json + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body, 400, "bad_request" },
        { "length_list", head + json + "Content-Length: " + length + ", " + length + "\r\n\r\n" + body, 400, "bad_request" },
        { "length_and_chunked", head + json + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n" + body, 400, "bad_request" },
        { "garbage_request_line", "HELLO\x01 THERE\r\n\r\n", 400, "bad_request" },
        { "sixty_five_fields", rawPost (body, json + repeatedFields (61)), 431, "headers_too_large" },
        { "one_field_of_9_KiB", rawPost (body, json + "X-Big: " + std::string (9 * 1024, 'b') + "\r\n"), 431, "headers_too_large" },
        { "body_over_the_limit", rawPost (validReport (std::string (70000, 'a')).dump()), 413, "payload_too_large" },
    };
}

class ServiceProtocol : public testing::WithParamInterface<RawCase>, public kv3test::ServiceFixture
{
};

TEST_P (ServiceProtocol, AnswersEachRequestWithASignedReasonAndNoCrossOriginHeaders)
{
    const auto& c = GetParam();
    start();
    RawConnection connection (service->port());
    ASSERT_TRUE (connection.send (c.request));
    const auto response = connection.receiveAll();
    const auto reply = kv3test::lastReplyOf (response);

    EXPECT_EQ (reply.status, c.status) << response;
    const auto result = kv3::FeedbackClient::checkReply (juce::String (reply.body.dump()));
    EXPECT_EQ (result.message.toStdString(), c.code) << "signed with the key the plug-in holds";
    EXPECT_THAT (response, testing::Not (testing::HasSubstr ("Access-Control")));
    EXPECT_EQ (exported().size(), c.status == 200 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P (Feedback, ServiceProtocol, testing::ValuesIn (rawCases()),
                          [] (const testing::TestParamInfo<RawCase>& p) { return std::string (p.param.name); });

//==============================================================================
using ServiceHttp = kv3test::ServiceFixture;

TEST_F (ServiceHttp, TellsAClientThatAsksToContinueWithItsBody)
{
    start();
    const auto request = rawPost (validReport ("after 100 Continue").dump(), json + "Expect: 100-continue\r\n");
    const auto headEnd = request.find ("\r\n\r\n") + 4;
    RawConnection connection (service->port());
    ASSERT_TRUE (connection.send (request.substr (0, headEnd)));
    ASSERT_THAT (connection.receiveUntil ("\r\n\r\n"), testing::StartsWith ("HTTP/1.1 100 Continue\r\n"));
    ASSERT_TRUE (connection.send (request.substr (headEnd)));
    EXPECT_EQ (kv3test::statusesOf (connection.receiveAll()), std::vector<int> { 200 });
}

TEST_F (ServiceHttp, AnswersPipelinedRequestsInOrderAndAClientThatHalfCloses)
{
    start();
    const auto keepOpen = [] (const std::string& message) { return rawPost (validReport (message).dump(), json, false); };

    RawConnection pipelined (service->port());
    ASSERT_TRUE (pipelined.send (keepOpen ("first") + "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                 + keepOpen ("second") + rawPost (validReport ("third").dump())));
    EXPECT_EQ (kv3test::statusesOf (pipelined.receiveAll()), (std::vector<int> { 200, 200, 200, 200 }));

    RawConnection halfClosed (service->port());
    ASSERT_TRUE (halfClosed.send (keepOpen ("fourth")));
    halfClosed.stopSending();
    const auto reply = halfClosed.receiveAll();
    EXPECT_EQ (kv3test::statusesOf (reply), std::vector<int> { 200 });
    EXPECT_EQ (kv3test::lastReplyOf (reply).body["message"], "received");

    std::vector<std::string> messages;
    for (const auto& row : exported())
        messages.push_back (row["message"]);
    EXPECT_THAT (messages, testing::ElementsAre ("first", "second", "third", "fourth"));
}
} // namespace
