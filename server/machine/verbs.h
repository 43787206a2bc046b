// Machine verbs: "POST /{verb}" requests that act on this machine rather than on a place.
#pragma once

#include <string>

#include "http/http.h"

namespace corvane {

// Runs the verb. Every verb is refused (403 "not yours") for a request whose Sec-Fetch-Site is
// present and not "same-origin"; only the first 4,096 bytes of the body are read, trimmed.
//
// "open": the body's first line is an address. An absolute folder of this machine is opened as
// a place (registered under its key, its keeper told) and answered with its local URL, or with
// Accept holding JSON its description plus "url". Any other address goes to the cloud's
// "/open" with the body as read. An empty body is 400 "bad request".
// Every other verb: 404 "no such path".
void machineVerb(http::ResponseWriter& w, http::Request& r, const std::string& verb);

}  // namespace corvane
