// The gate every request passes: only pages of this machine's own origin and programs on this
// machine may use the server, and the token a client signs in with is remembered for the
// server's own cloud calls.
#pragma once

#include <string>

#include "http/http.h"

namespace corvane {

// Passes when Host is "127.0.0.1:PORT" or "localhost:PORT" (PORT the listening port) and
// Origin is absent or "http://" + Host. Otherwise answers 403 "not yours" and returns false.
bool fromThisMachine(http::ResponseWriter& w, const http::Request& r, int port);

// The Authorization header trimmed, then one leading "Bearer " and one leading "bearer "
// removed. A header without either prefix is the token as it stands.
std::string tokenFromRequest(const http::Request& r);

// A non-empty token replaces the machine token. No check is made here: the cloud judges it.
void signedIn(const std::string& token);
// The most recent non-empty token seen on any request; "" before the first. Thread-safe.
std::string machineToken();

}  // namespace corvane
