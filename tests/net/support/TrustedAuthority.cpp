#include "support/TrustedAuthority.h"

#include <atomic>
#include <dlfcn.h>

namespace
{
std::atomic<const char*> redirectedFile { nullptr };
std::atomic<int> loads { 0 };

/** The TLS library's own definition of a symbol that this program also defines. */
template <typename Function>
Function realFunction (const char* const* libraries, const char* name)
{
    for (auto* library = libraries; *library != nullptr; ++library)
        if (void* handle = dlopen (*library, RTLD_LAZY | RTLD_NOLOAD))
            if (void* symbol = dlsym (handle, name))
                return reinterpret_cast<Function> (symbol);
    return nullptr;
}

/** The file to load instead of the one asked for, counting each redirection. */
const char* chosenFile (const char* asked)
{
    const char* redirected = redirectedFile.load();
    if (redirected == nullptr)
        return asked;
    loads.fetch_add (1);
    return redirected;
}

constexpr const char* gnutlsLibraries[] = { "libgnutls.so.30", nullptr };
constexpr const char* opensslLibraries[] = { "libcrypto.so.3", nullptr };
} // namespace

// libcurl built on GnuTLS loads its certificate bundle through this call
extern "C" __attribute__ ((visibility ("default"))) int gnutls_certificate_set_x509_trust_file (void* credentials, const char* file, int type)
{
    using Loader = int (*) (void*, const char*, int);
    static const auto real = realFunction<Loader> (gnutlsLibraries, "gnutls_certificate_set_x509_trust_file");
    return real != nullptr ? real (credentials, chosenFile (file), type) : -1;
}

// libcurl built on OpenSSL 3 loads its certificate bundle through this call
extern "C" __attribute__ ((visibility ("default"))) int X509_STORE_load_file (void* store, const char* file)
{
    using Loader = int (*) (void*, const char*);
    static const auto real = realFunction<Loader> (opensslLibraries, "X509_STORE_load_file");
    return real != nullptr ? real (store, chosenFile (file)) : 0;
}

namespace kv3test
{
TrustedAuthorityScope::TrustedAuthorityScope (const std::string& caFile) : file (caFile)
{
    redirectedFile = file.c_str();
}

TrustedAuthorityScope::~TrustedAuthorityScope() { redirectedFile = nullptr; }

int TrustedAuthorityScope::redirectedLoads() { return loads.load(); }
} // namespace kv3test
