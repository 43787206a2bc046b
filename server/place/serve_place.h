// The dispatcher of one place: every HTTP request addressed to a place passes here, gets the
// framing and security headers, and is sorted to the listing, read, edit, stream, presence,
// chat or cloud-metadata handler.
#pragma once

#include <string>
#include <string_view>

#include "http/http.h"
#include "place/place.h"

namespace corvane {

// Answers `r` for place `p`; `path` is the decoded rest of the URL after the place's base (the
// route's key and its slash), possibly with a trailing "/". Never throws.
//
// A path that names another place ("@..." or "explore") goes to p.knock untouched. Every other
// request: paths are cleaned (400 "bad path" for ".." segments, control characters or NUL),
// nothing inside ".git" is reached (404), writes through a read-only "~" key are 404, a
// capability key is hidden from frames by a redirect to the URL they may see, and answers into
// frames pass through hushedPage.
void servePlace(http::ResponseWriter& w, http::Request& r, place& p, const std::string& path);

struct Address {
  std::string address;  // "@owner/name", "@owner", or "/explore"
  std::string rest;     // the path after the address's first "/"; "" when none
};

// Splits an address path: after one leading "/" is dropped, a path that begins with "@", or is
// "explore" or begins with "explore/", is an address ("explore" becomes "/explore").
std::optional<Address> atAddress(std::string_view path);

// The route's key segment of the request URL ("me", a place key, or a capability key): the
// decoded fifth segment of "/api/repo/ID/file/KEY/..." or "/api/users/NAME/file/KEY/..."; "" for
// any other URL.
std::string routeKey(const http::Request& r);

// True for a GET whose Accept asks for server-sent events.
bool liveRequest(const http::Request& r);

}  // namespace corvane
