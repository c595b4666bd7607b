#include "support/TrustedAuthority.h"

#include <atomic>
#include <dlfcn.h>

namespace
{
std::atomic<const char*> redirectedFile { nullptr }, redirectedFolder { nullptr };
std::atomic<int> loads { 0 };

/** The TLS library's own definition of a symbol that this program also defines. */
template <typename Function>
Function realFunction (const char* library, const char* name)
{
    if (void* handle = dlopen (library, RTLD_LAZY | RTLD_NOLOAD))
        return reinterpret_cast<Function> (dlsym (handle, name));
    return nullptr;
}

/** What to load instead of the file or folder asked for, counting each redirection. */
const char* chosen (const std::atomic<const char*>& redirected, const char* asked)
{
    const char* replacement = redirected.load();
    if (replacement == nullptr)
        return asked;
    loads.fetch_add (1);
    return replacement;
}

constexpr const char* gnutls = "libgnutls.so.30";
constexpr const char* openssl = "libcrypto.so.3";
} // namespace

#define KV3_EXPORTED extern "C" __attribute__ ((visibility ("default")))

// libcurl built on GnuTLS loads the system's certificates through these two calls
KV3_EXPORTED int gnutls_certificate_set_x509_trust_file (void* credentials, const char* file, int type)
{
    static const auto real = realFunction<int (*) (void*, const char*, int)> (gnutls, "gnutls_certificate_set_x509_trust_file");
    return real != nullptr ? real (credentials, chosen (redirectedFile, file), type) : -1;
}

KV3_EXPORTED int gnutls_certificate_set_x509_trust_dir (void* credentials, const char* folder, int type)
{
    static const auto real = realFunction<int (*) (void*, const char*, int)> (gnutls, "gnutls_certificate_set_x509_trust_dir");
    return real != nullptr ? real (credentials, chosen (redirectedFolder, folder), type) : -1;
}

// libcurl built on OpenSSL 3 loads them through these two
KV3_EXPORTED int X509_STORE_load_file (void* store, const char* file)
{
    static const auto real = realFunction<int (*) (void*, const char*)> (openssl, "X509_STORE_load_file");
    return real != nullptr ? real (store, chosen (redirectedFile, file)) : 0;
}

KV3_EXPORTED int X509_STORE_load_path (void* store, const char* folder)
{
    static const auto real = realFunction<int (*) (void*, const char*)> (openssl, "X509_STORE_load_path");
    return real != nullptr ? real (store, chosen (redirectedFolder, folder)) : 0;
}

namespace kv3test
{
TrustedAuthorityScope::TrustedAuthorityScope (const std::string& caFileIn, const std::string& caFolderIn)
    : caFile (caFileIn), caFolder (caFolderIn)
{
    redirectedFile = caFile.c_str();
    redirectedFolder = caFolder.c_str();
}

TrustedAuthorityScope::~TrustedAuthorityScope()
{
    redirectedFile = nullptr;
    redirectedFolder = nullptr;
}

int TrustedAuthorityScope::redirectedLoads() { return loads.load(); }
} // namespace kv3test
