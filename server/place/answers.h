// The small answers every place handler writes, each with its Content-Length so that clients
// can show progress and the connection stays reusable without chunking.
#pragma once

#include <string_view>

#include "http/http.h"

namespace corvane {

// status, "Content-Type" "text/plain; charset=utf-8", "X-Content-Type-Options" "nosniff",
// message + "\n". A length or type set earlier for other content is replaced.
void answerError(http::ResponseWriter& w, int status, std::string_view message);

// 200 (or the status already written) with "Content-Type" "application/json" and `jsonText`,
// which already ends with its line feed (http::jsonText).
void answerJSON(http::ResponseWriter& w, std::string_view jsonText);

// 204 with no body.
void answerNoContent(http::ResponseWriter& w);

}  // namespace corvane
