// HTTPS on loopback with a certificate authority made for the test. The plug-in's client verifies
// certificates against the system's trust store, and nothing in it can be pointed elsewhere. The exchange
// that must succeed runs twice: in this process, with the TLS library's trust file swapped for the test
// authority (support/TrustedAuthority.h), which works on every machine; and in a child process with a
// private mount namespace, where the system's certificate folder itself is replaced, where the machine
// allows one.
#include "support/NetTestSupport.h"
#include "support/TrustedAuthority.h"

#include "testing/ServiceProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>

namespace
{
using kv3::FeedbackClient;

constexpr const char* childPortVariable = "KV3_TLS_TEST_PORT";

bool run (const std::vector<std::string>& command, std::string& output)
{
    return kv3service::runCommand (command, output) == 0;
}

/** A certificate authority and a certificate for 127.0.0.1 signed by it, made with openssl. */
bool makeCertificates (const std::filesystem::path& folder, std::string& output)
{
    const auto file = [&] (const char* name) { return (folder / name).string(); };
    std::ofstream (file ("server.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                           "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    const std::vector<std::string> ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    auto withEc = [&ec] (std::vector<std::string> command) {
        command.insert (command.begin() + 3, ec.begin(), ec.end()); // after "env openssl req"
        return command;
    };
    return run (withEc ({ "/usr/bin/env", "openssl", "req", "-x509", "-days", "2", "-subj", "/CN=KV3 test authority",
                          "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
                          "-keyout", file ("ca.key"), "-out", file ("ca.pem") }), output)
           && run (withEc ({ "/usr/bin/env", "openssl", "req", "-subj", "/CN=127.0.0.1", "-keyout", file ("server.key"),
                             "-out", file ("server.csr") }), output)
           && run ({ "/usr/bin/env", "openssl", "x509", "-req", "-days", "2", "-in", file ("server.csr"), "-CA",
                     file ("ca.pem"), "-CAkey", file ("ca.key"), "-CAcreateserial", "-extfile", file ("server.ext"),
                     "-out", file ("server.pem") }, output);
}

/** The unshare command that gives a child its own mount namespace here: directly where this process may
    mount, else inside a user namespace of its own (an unprivileged user). Empty, with unshare's reasons,
    when the machine allows neither. */
std::vector<std::string> privateMountNamespace (std::string& refusal)
{
    const std::vector<std::vector<std::string>> candidates { { "/usr/bin/env", "unshare", "--mount" },
                                                             { "/usr/bin/env", "unshare", "--user", "--map-root-user", "--mount" } };
    for (const auto& candidate : candidates)
    {
        auto probe = candidate;
        probe.push_back ("true");
        std::string output;
        if (kv3service::runCommand (probe, output) == 0)
            return candidate;
        output.erase (output.find_last_not_of ("\n") + 1);
        refusal += (refusal.empty() ? "" : "; ") + output;
    }
    return {};
}

class Tls : public testing::Test
{
protected:
    kv3test::TemporaryFolder folder;
    std::unique_ptr<kv3service::ServiceProcess> service;

    void SetUp() override
    {
        std::string output;
        ASSERT_TRUE (makeCertificates (folder.path, output)) << output;
        service = std::make_unique<kv3service::ServiceProcess> (
            KV3_FEEDBACK_SERVICE_FILE,
            std::vector<std::string> { "--port", "0", "--database", (folder / "feedback.sqlite3").string(), "--cert",
                                       (folder / "server.pem").string(), "--cert-key", (folder / "server.key").string() });
        ASSERT_TRUE (service->waitUntilReady()) << service->errorOutput();
    }

    void TearDown() override { FeedbackClient::useBuiltInEndpoint(); }

    /** A folder laid over the system's certificate folder in the child: only the test authority, under
        the bundle name and as a hashed link, so that either kind of TLS library finds it. */
    std::string trustFolder()
    {
        const auto trust = folder / "trust";
        std::filesystem::create_directories (trust);
        std::filesystem::copy_file (folder / "ca.pem", trust / "ca-certificates.crt");
        std::string output;
        run ({ "/usr/bin/env", "openssl", "rehash", trust.string() }, output);
        return trust.string();
    }
};

TEST_F (Tls, TheServiceSpeaksHttpsWithTheTestCertificate)
{
    httplib::SSLClient client ("127.0.0.1", service->port());
    client.set_ca_cert_path ((folder / "ca.pem").string().c_str());
    client.enable_server_certificate_verification (true);
    const auto reply = client.Get ("/v1/health");
    ASSERT_TRUE (reply) << httplib::to_string (reply.error());
    EXPECT_EQ (reply->status, 200);
}

TEST_F (Tls, ThePluginsClientRefusesACertificateTheSystemDoesNotTrust)
{
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("https", service->port()));
    const auto result = kv3test::sendAndWait (kv3test::reportPayload());
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (result->ok);
    EXPECT_EQ (result->message, "network_unreachable");
}

TEST_F (Tls, ThePluginsClientSendsOverHttpsToTheAuthorityItsTlsLibraryTrusts)
{
    {
        kv3test::TrustedAuthorityScope trust ((folder / "ca.pem").string(), trustFolder());
        ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("https", service->port()));
        const auto loadsBefore = kv3test::TrustedAuthorityScope::redirectedLoads();
        const auto result = kv3test::sendAndWait (kv3test::reportPayload ("sent over HTTPS in process"));
        ASSERT_TRUE (result.has_value());
        EXPECT_GT (kv3test::TrustedAuthorityScope::redirectedLoads(), loadsBefore) << "the TLS library read the test authority";
        EXPECT_TRUE (result->ok) << result->message;
        EXPECT_EQ (kv3test::statusLine (*result), "Feedback sent. Thank you!");
    }

    std::string output;
    EXPECT_EQ (service->stop(), 0);
    run ({ KV3_FEEDBACK_SERVICE_FILE, "export", "--database", (folder / "feedback.sqlite3").string() }, output);
    EXPECT_THAT (output, testing::HasSubstr ("\"message\":\"sent over HTTPS in process\""));
}

TEST_F (Tls, ThePluginsClientSendsOverHttpsWhenTheAuthorityIsTrusted)
{
    std::string refusal;
    const auto unshare = privateMountNamespace (refusal);
    if (unshare.empty())
        GTEST_SKIP() << "this machine lets the test make no private mount namespace, in which the system's "
                        "certificate folder could be replaced (a container without the capability to mount and "
                        "without user namespaces refuses both kinds); unshare said: "
                     << refusal;

    std::string output;
    auto command = unshare;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    command.insert (command.end(), { "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"", trustFolder(), self,
                                     "--gtest_filter=TlsChild.*" });
    const auto code = kv3service::runCommand (command, output,
                                              { std::string (childPortVariable) + "=" + std::to_string (service->port()) });

    EXPECT_EQ (code, 0) << output;
    EXPECT_THAT (output, testing::HasSubstr ("[  PASSED  ] 1 test"));
    EXPECT_THAT (output, testing::Not (testing::HasSubstr ("SKIPPED")));

    EXPECT_EQ (service->stop(), 0);
    run ({ KV3_FEEDBACK_SERVICE_FILE, "export", "--database", (folder / "feedback.sqlite3").string() }, output);
    EXPECT_THAT (output, testing::HasSubstr ("\"message\":\"sent over HTTPS\""));
}

/** The half of the test above that runs inside the child process. */
TEST (TlsChild, SendsAReportToTheServiceNamedInTheEnvironment)
{
    const char* port = std::getenv (childPortVariable);
    if (port == nullptr)
        GTEST_SKIP() << "runs only inside Tls.ThePluginsClientSendsOverHttpsWhenTheAuthorityIsTrusted";

    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("https", std::atoi (port)));
    const auto result = kv3test::sendAndWait (kv3test::reportPayload ("sent over HTTPS"));
    FeedbackClient::useBuiltInEndpoint();
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->ok) << result->message;
    EXPECT_EQ (kv3test::statusLine (*result), "Feedback sent. Thank you!");
}
} // namespace
