#pragma once

#include "RequestParser.h"

#include <boost/system/error_code.hpp>

#include <string>

namespace kv3service
{
/** A request the service will not answer as asked: the HTTP status and the reason code of the reply. */
struct Refusal
{
    int status = 400;
    std::string code;
    std::string allow; // for 405: the one method the path takes
};

enum class Route { report, health, refused };

struct Decision
{
    Route route = Route::refused;
    Refusal refusal;
};

/** What to do with a request whose header has been read: its route, or why it is refused before
    its body is read (unknown path, wrong method, a body that is not application/json). */
Decision decide (const Request& request);

/** The refusal for a request that could not be read whole. */
Refusal refusalForReadError (const boost::system::error_code& error, bool timedOut);

/** The path of a request target: the part before '?', with %XX sequences decoded. */
std::string decodedPath (const std::string& target);

/** Whether a Content-Type names JSON (parameters such as charset are allowed; names ignore case). */
bool isJsonType (const std::string& contentType);
} // namespace kv3service
