/*
 * Fills a Request from Beast's parser callbacks. It records the method and target, header fields
 * in arrival order, and body bytes from both plain and chunked bodies. Header fields are capped by
 * count, and Content-Length must appear once as plain digits.
 */
#include "RequestParser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace kv3service
{
const std::string* Request::field (const std::string& name) const
{
    // Linear scan in arrival order, so the first matching field wins.
    for (const auto& [fieldName, value] : fields)
        if (boost::beast::iequals (fieldName, name))
            return &value;
    return nullptr;
}

RequestParser::RequestParser (size_t maxBodyBytes)
{
    header_limit (maxHeaderBytes);
    body_limit (maxBodyBytes);
}

void RequestParser::on_request_impl (verb, string_view method, string_view target, int, error_code&)
{
    parsed.method = std::string (method);
    parsed.target = std::string (target);
}

void RequestParser::on_field_impl (field name, string_view nameText, string_view value, error_code& ec)
{
    namespace http = boost::beast::http;
    // The check comes before adding, so at most maxFields fields are kept.
    if (parsed.fields.size() >= maxFields)
    {
        ec = http::error::header_limit;
        return;
    }
    // One length only: two fields that agree are still two framings a proxy might read differently.
    if (name == field::content_length)
    {
        // Empty values and values such as "+5" or "5, 5" fail this check.
        const bool onlyDigits = ! value.empty() && value.find_first_not_of ("0123456789") == string_view::npos;
        if (sawContentLength || ! onlyDigits) // also "5, 5": a list is two lengths
        {
            ec = http::error::bad_content_length;
            return;
        }
        sawContentLength = true;
    }
    parsed.fields.emplace_back (std::string (nameText), std::string (value));
}

std::size_t RequestParser::on_body_impl (string_view body, error_code&)
{
    parsed.body.append (body.data(), body.size());
    // Returning the full size tells the parser every byte was consumed; the body byte limit is
    // enforced by the parser itself.
    return body.size();
}

std::size_t RequestParser::on_chunk_body_impl (std::uint64_t, string_view body, error_code&)
{
    parsed.body.append (body.data(), body.size());
    return body.size();
}
} // namespace kv3service
