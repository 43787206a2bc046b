// Server-sent event streams (text/event-stream) on top of a ResponseWriter.
#pragma once

#include <string_view>

#include "http/http.h"

namespace corvane::http {

// Starts an event stream: "Content-Type" "text/event-stream", "Cache-Control" "no-cache",
// status 200 (unless one was written), and a flush so the client sees the answer at once.
// Headers set on w.header() before are kept. False when the client is gone.
bool startEventStream(ResponseWriter& w);

// Writes one record "data: <line>\n" per line of `data` and the empty line that ends the
// record, then flushes. A line break inside `data` therefore continues the same record and can
// never start a record or field of its own. False when the client is gone.
bool writeEvent(ResponseWriter& w, std::string_view data);

// Writes the comment ":" + text + "\n\n" (a heartbeat that clients ignore) and flushes.
bool writeEventComment(ResponseWriter& w, std::string_view text);

}  // namespace corvane::http
