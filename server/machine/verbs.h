// Machine verbs: "POST /{verb}" requests that act on this machine rather than on a place.
#pragma once

#include <string>

#include "http/http.h"

namespace corvane {

// Runs the verb. Every verb is refused (403 "not yours") for a request whose Sec-Fetch-Site is
// present and not "same-origin", so a page of another site can make this machine do nothing;
// only the first 4,096 bytes of the body are read, trimmed (a failed read is 400 "bad
// request"). An account named in a body ("@owner..." or the name of "link") must be a valid
// name part, else 400 "bad request".
//
// "link": "NAME /absolute/folder" links the folder into the account NAME: the link's path, or
//   500 with the error's text. Anything else is 400 "bad request".
// "open": the body's first line is an address. An absolute folder of this machine, or an
//   address the houses find here, is answered with its local URL (with Accept holding JSON,
//   its description plus "url"); any other address goes to the cloud's "/open" with the body
//   as read. An empty body is 400 "bad request".
// "folder": the folder picked in the system's dialog, "" when cancelled.
// "reveal": an absolute path, or an address turned into its local folder (500 with the
//   error's text when that fails), shown in the file manager; 204.
// "page": the link card of an http(s) address (pageLink) as plain text.
// "visit": writes "visit " + the address, as parsed and written out again, on standard output
//   for the desktop shell, which opens it in a window of its own; 204. An address holding a
//   control character is refused, so the line can never carry a second order.
//   "page" and "visit" answer 400 "only http links" for anything but an http(s) address.
// Every other verb: 404 "no such path".
void machineVerb(http::ResponseWriter& w, http::Request& r, const std::string& verb);

}  // namespace corvane
