#pragma once

#include "support/NetTestSupport.h"

#include "testing/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kv3test
{
/** A report as the plug-in posts it. */
nlohmann::json validReport (const std::string& message = "Bass disappears below 40 Hz");

/** kv3-feedback-service started as the real program on a free loopback port with a temporary database. */
class ServiceFixture : public testing::Test
{
protected:
    TemporaryFolder folder;
    std::string database = (folder / "data" / "feedback.sqlite3").string();
    std::unique_ptr<kv3service::ServiceProcess> service;

    void start (std::vector<std::string> extra = {}, std::vector<std::string> environment = {});
    void TearDown() override;

    httplib::Result post (const std::string& body);
    std::vector<nlohmann::json> exported();

    /** Waits until the service's standard error holds text. */
    bool waitForLog (const std::string& text, int timeoutMs = 10000);

    static kv3::FeedbackClient::Result check (const httplib::Result& reply);
};

/** A raw TCP connection, from any loopback address, to send exactly the bytes a test needs (slowly, if it likes). */
class RawConnection
{
public:
    explicit RawConnection (int port, const std::string& fromAddress = "127.0.0.1");
    ~RawConnection();

    RawConnection (const RawConnection&) = delete;
    RawConnection& operator= (const RawConnection&) = delete;

    bool connected() const { return socketFd >= 0; }
    int descriptor() const { return socketFd; }

    /** Sends all of text; false when the connection refuses it. dontWait: only what fits now. */
    bool send (const std::string& text, bool dontWait = false);

    /** Everything until the peer closes, or what came within the time. */
    std::string receiveAll (int timeoutMs = 10000);

    /** What arrives until text is among it, the peer closes or the time is up. */
    std::string receiveUntil (const std::string& text, int timeoutMs = 10000);

    /** What has arrived so far, without waiting; closed is set when the peer has closed the connection. */
    std::string receiveAvailable (bool& closed);

    void stopSending();

    /** Whether the peer closes the connection within the time (whatever it sends before). */
    bool closesWithin (int timeoutMs);

private:
    int socketFd = -1;
};

/** The signed reply's parts from a raw HTTP response (the last one when there are several). */
struct RawReply
{
    int status = 0;
    std::string head;
    nlohmann::json body;
};
RawReply lastReplyOf (const std::string& response);

/** Every status code in a raw stream of responses, in order. */
std::vector<int> statusesOf (const std::string& responses);

/** The resident memory of a process in KiB, from /proc. */
long residentKiB (int pid);

/** A raw POST of body with the given extra header lines (each ending in \r\n). */
std::string rawPost (const std::string& body, const std::string& headers = "Content-Type: application/json\r\n",
                     bool close = true);
} // namespace kv3test
