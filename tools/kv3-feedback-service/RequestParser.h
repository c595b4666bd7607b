#pragma once

#include <boost/beast/http/basic_parser.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kv3service
{
/** One HTTP request as read from a client: what the service needs of it and nothing more. */
struct Request
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    std::string address; // the client's, for the rate limit and the log

    /** The first field of that name (names compare without case), or nothing. */
    const std::string* field (const std::string& name) const;
};

/** An HTTP request parser that holds at most maxFields header fields and at most one Content-Length.
    More fields end the parse with header_limit; a second Content-Length with bad_content_length.
    The byte limits are the parser's own (header_limit, body_limit). */
class RequestParser : public boost::beast::http::basic_parser<true>
{
public:
    static constexpr size_t maxFields = 64;
    static constexpr std::uint32_t maxHeaderBytes = 8 * 1024;

    explicit RequestParser (size_t maxBodyBytes);

    Request& request() { return parsed; }

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;
    using field = boost::beast::http::field;
    using verb = boost::beast::http::verb;

    Request parsed;
    bool sawContentLength = false;

    void on_request_impl (verb, string_view method, string_view target, int, error_code&) override;
    void on_response_impl (int, string_view, int, error_code&) override {}
    void on_field_impl (field name, string_view nameText, string_view value, error_code& ec) override;
    void on_header_impl (error_code&) override {}
    void on_body_init_impl (const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl (string_view body, error_code&) override;
    void on_chunk_header_impl (std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl (std::uint64_t, string_view body, error_code&) override;
    void on_finish_impl (error_code&) override {}
};
} // namespace kv3service
