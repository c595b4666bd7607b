#pragma once

#include <string>

namespace kv3test
{
/** While it lives, the TLS library under the framework's network code (libcurl with GnuTLS or OpenSSL,
    whichever this machine has) reads the certificate authorities it trusts from this file and folder
    (the folder holding only the authority) instead of the system's bundle and certificate folder. The
    plug-in's client has no setting for that (the framework's URL class passes none to libcurl), so this
    test program puts its own definitions of the libraries' trust loaders in front of theirs; outside
    such a scope they pass straight through. Test program only. */
class TrustedAuthorityScope
{
public:
    TrustedAuthorityScope (const std::string& caFile, const std::string& caFolder);
    ~TrustedAuthorityScope();

    TrustedAuthorityScope (const TrustedAuthorityScope&) = delete;
    TrustedAuthorityScope& operator= (const TrustedAuthorityScope&) = delete;

    /** How many times a TLS library loaded its trust file from the test authority. */
    static int redirectedLoads();

private:
    std::string caFile, caFolder;
};
} // namespace kv3test
