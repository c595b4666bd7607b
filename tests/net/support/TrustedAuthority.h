#pragma once

#include <string>

namespace kv3test
{
/** While it lives, the TLS library under the framework's network code (libcurl with GnuTLS or OpenSSL,
    whichever this machine has) reads the certificate authorities it trusts from this file instead of the
    system's bundle. The plug-in's client has no setting for that (the framework's URL class passes none
    to libcurl), so this test program puts its own definitions of the two libraries' trust-file loaders in
    front of theirs; outside such a scope they pass straight through. Test program only. */
class TrustedAuthorityScope
{
public:
    explicit TrustedAuthorityScope (const std::string& caFile);
    ~TrustedAuthorityScope();

    TrustedAuthorityScope (const TrustedAuthorityScope&) = delete;
    TrustedAuthorityScope& operator= (const TrustedAuthorityScope&) = delete;

    /** How many times a TLS library loaded its trust file from the test authority. */
    static int redirectedLoads();

private:
    std::string file;
};
} // namespace kv3test
