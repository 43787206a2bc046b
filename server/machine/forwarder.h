// The cloud forwarder: a streaming reverse proxy to the cloud service for every API request
// that this machine does not answer itself.
#pragma once

#include <functional>
#include <string>

#include "http/http.h"

namespace corvane {

// Sends `r` to the cloud base URL with its path exactly as it was escaped on arrival and its
// query (pairs that cannot be decoded dropped), without forwarding and hop-by-hop headers, and
// streams the answer back with a flush after every piece, dropping every "Access-Control-"
// header. An unreachable cloud gets 502 with an empty body and one log line. The exchange ends
// early when the client goes away or `stop` (optional) returns true.
void forwardToCloud(http::ResponseWriter& w, http::Request& r,
                    const std::function<bool()>& stop = nullptr);

// The query with every pair that does not decode cleanly dropped, the rest kept as sent.
std::string cleanQuery(const std::string& rawQuery);

}  // namespace corvane
