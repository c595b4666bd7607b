/*
 * Routes a request by its header alone. decide decodes the target's path, matches it against the
 * report and health paths, then checks the method and, for reports, the Content-Type, and returns
 * either a route or a refusal carrying a status, a code and the Allow method. refusalForReadError
 * maps a read that failed to a status: a timeout first, then the header and body limits.
 */
#include "RequestRules.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace kv3service
{
namespace
{
constexpr const char* reportPath = "/v1/kv3/feedback";
constexpr const char* healthPath = "/v1/health";

// Value of one hex digit in either case, or -1 for any other character, which decodedPath takes as
// no escape.
int hexValue (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    // Keeps from the first to the last non-blank character; a text of only spaces and tabs gives
    // an empty string.
    return text.substr (first, text.find_last_not_of (" \t") - first + 1);
}

Decision refused (int status, const char* code, std::string allow = {})
{
    return { Route::refused, { status, code, std::move (allow) } };
}
} // namespace

std::string decodedPath (const std::string& target)
{
    const auto path = target.substr (0, target.find ('?'));
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i)
    {
        // A '%' is an escape only with two more characters after it and both of them hex digits;
        // "%4" at the end or "%zz" stays as written. For "%2F" the digits 2 and F give 2*16+15 =
        // 47, a '/', so "/v1%2Fhealth" matches the health path.
        const int high = path[i] == '%' && i + 2 < path.size() ? hexValue (path[i + 1]) : -1;
        const int low = high >= 0 ? hexValue (path[i + 2]) : -1;
        if (low < 0)
        {
            decoded += path[i];
            continue;
        }
        decoded += static_cast<char> (high * 16 + low);
        // Skips the two digits just decoded; the loop's ++i then moves past the second one.
        i += 2;
    }
    return decoded;
}

bool isJsonType (const std::string& contentType)
{
    // Only the media type before any ';' is compared, trimmed and ignoring case, so
    // "Application/JSON; charset=utf-8" passes and "application/json-patch" does not.
    return boost::beast::iequals (trimmed (contentType.substr (0, contentType.find (';'))), "application/json");
}

Decision decide (const Request& request)
{
    // No cross-origin answers: OPTIONS is refused like any other method a path does not take, and no
    // reply carries Access-Control headers. Only JSON is read, which browsers never post across origins
    // without that permission.
    const auto path = decodedPath (request.target);
    // The decoded path must match exactly: a trailing '/' or any other spelling ends in the 404
    // below.
    if (path == reportPath)
    {
        if (request.method != "POST")
            return refused (405, "method_not_allowed", "POST");
        // A missing Content-Type gets the same 415 as a wrong one.
        const auto* type = request.field ("Content-Type");
        if (type == nullptr || ! isJsonType (*type))
            return refused (415, "unsupported_media_type");
        return { Route::report, {} };
    }
    if (path == healthPath)
    {
        if (request.method != "GET")
            return refused (405, "method_not_allowed", "GET");
        return { Route::health, {} };
    }
    return refused (404, "not_found");
}

Refusal refusalForReadError (const boost::system::error_code& error, bool timedOut)
{
    namespace http = boost::beast::http;
    // The timeout is checked before the error code, so a read that timed out gets 408 whatever
    // error it reported; any error not named here is a 400.
    if (timedOut)
        return { 408, "request_timeout", {} };
    if (error == http::error::header_limit)
        return { 431, "headers_too_large", {} };
    if (error == http::error::body_limit)
        return { 413, "payload_too_large", {} };
    return { 400, "bad_request", {} };
}
} // namespace kv3service
