// The event stream response: one long answer in the server-sent events format that follows a
// stream from where the client left off.
#pragma once

#include <chrono>
#include <string>

#include "http/http.h"

namespace corvane {

struct StreamOptions {
  // Time between ":hb" comments on a quiet stream. The write is also how a client that
  // vanished without closing (a cut network) is noticed.
  std::chrono::milliseconds heartbeat{std::chrono::seconds(25)};
};

// Serves `stream` to one follower until the client goes away, the server shuts down, or the
// follower falls kQueueMessages behind and is cut off. Blocks the calling (connection) thread
// for that long.
//
// The follower is registered before the history is read, so nothing published in between is
// lost (it may come twice; clients drop any "seq" not above the last they saw). Opening, from
// "Last-Event-ID":
//  - absent or not a decimal integer: {"type":"connected","seq":latest}, no replay;
//  - any number the history can continue (0 included): {"type":"connected","seq":N} and the
//    missed events, oldest first;
//  - otherwise (too far back, or above the last number after a restart):
//    {"type":"reset","seq":latest}.
// Then every queued event or presence record as one "data:" record, and ":hb" when quiet.
// With a session, joining and leaving broadcast presence, and leaving forgets the session's
// cursor once no other response of that session follows the stream. `user` is the follower's
// name ("you" for the unnamed local user). Calls the attend hook (live_hooks.h) on joining.
void serveStream(http::ResponseWriter& w, http::Request& r, const std::string& stream,
                 const std::string& user, const std::string& session,
                 const StreamOptions& opts = {});

}  // namespace corvane
