// kv3-feedback-service over HTTPS takes TLS 1.2 and newer only, even where the system's OpenSSL
// configuration would allow older versions (the service is started with such a configuration).
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
/** Whether a TLS handshake limited to exactly that version succeeds against the port (no certificate check:
    only the version is in question). */
bool handshakeSucceeds (int port, int version)
{
    SSL_CTX* context = SSL_CTX_new (TLS_client_method());
    SSL_CTX_set_security_level (context, 0); // let this client offer old versions at all
    SSL_CTX_set_cipher_list (context, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version (context, version);
    SSL_CTX_set_max_proto_version (context, version);

    kv3test::RawConnection connection (port);
    SSL* tls = SSL_new (context);
    bool succeeded = false;
    if (connection.connected())
    {
        SSL_set_fd (tls, connection.descriptor());
        succeeded = SSL_connect (tls) == 1 && SSL_version (tls) == version;
    }
    SSL_free (tls);
    SSL_CTX_free (context);
    ERR_clear_error();
    return succeeded;
}

class ServiceTls : public kv3test::ServiceFixture
{
protected:
    std::string file (const char* name) { return (folder / name).string(); }

    void SetUp() override
    {
        std::string output;
        ASSERT_EQ (kv3service::runCommand ({ "/usr/bin/env", "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                                             "-keyout", file ("key.pem"), "-out", file ("cert.pem") }, output), 0) << output;
    }
};

TEST_F (ServiceTls, RefusesTlsOlderThan1_2)
{
    std::ofstream (file ("permissive.cnf")) << "openssl_conf = settings\n[settings]\nssl_conf = ssl\n[ssl]\n"
                                               "system_default = defaults\n[defaults]\nMinProtocol = TLSv1\n"
                                               "CipherString = DEFAULT:@SECLEVEL=0\n";
    start ({ "--cert", file ("cert.pem"), "--cert-key", file ("key.pem") }, { "OPENSSL_CONF=" + file ("permissive.cnf") });

    EXPECT_FALSE (handshakeSucceeds (service->port(), TLS1_VERSION));
    EXPECT_FALSE (handshakeSucceeds (service->port(), TLS1_1_VERSION));
    EXPECT_TRUE (handshakeSucceeds (service->port(), TLS1_2_VERSION));
    EXPECT_TRUE (handshakeSucceeds (service->port(), TLS1_3_VERSION));
}

TEST_F (ServiceTls, CutsOffStalledHandshakesAndKeepsServing)
{
    start ({ "--cert", file ("cert.pem"), "--cert-key", file ("key.pem"), "--request-timeout", "1", "--idle-timeout", "1" });
    std::vector<std::unique_ptr<kv3test::RawConnection>> stalled;
    for (int i = 0; i < 20; ++i)
    {
        stalled.push_back (std::make_unique<kv3test::RawConnection> (service->port(), "127.0.0." + std::to_string (2 + i)));
        stalled.back()->send (std::string ("\x16\x03\x01\x02\x00", 5)); // the start of a ClientHello, and no more
    }

    httplib::SSLClient client ("127.0.0.1", service->port());
    client.enable_server_certificate_verification (false);
    const auto reply = client.Get ("/v1/health");
    ASSERT_TRUE (reply) << httplib::to_string (reply.error());
    EXPECT_EQ (reply->status, 200);
    for (auto& connection : stalled)
        EXPECT_TRUE (connection->closesWithin (5000));
}
} // namespace
