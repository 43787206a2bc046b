// Machine verbs: "POST /{verb}" requests that act on this machine rather than on a place.
#pragma once

#include <string>

#include "http/http.h"

namespace corvane {

// Runs the verb. No verb is known yet: every one is answered 404 "no such path".
void machineVerb(http::ResponseWriter& w, http::Request& r, const std::string& verb);

}  // namespace corvane
