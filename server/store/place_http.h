// Small request helpers that every place handler uses.
#pragma once

#include <string>
#include <string_view>

#include "http/http.h"

namespace corvane {

// The request's Accept header contains "application/json" anywhere.
bool wantsJSON(const http::Request& r);

// A capability key "name.secret" becomes "name~digest": digest is the unpadded base64url of
// the SHA-256 of the secret decoded from unpadded base64url. "" for a key without "." or whose
// secret does not decode.
std::string readKey(std::string_view key);

// The URL that a page inside a frame may see, or "" when it may see this one as it is. In the
// path, every "/file/KEY" and "/api/explore/KEY" segment of the "name.secret" form has its key
// replaced by readKey(KEY); the first "src" value of the query, when not empty, is rewritten
// the same way and the query re-encoded with its keys sorted. The path is re-escaped from its
// decoded form. Takes a request target ("/path?query") or a whole URL.
std::string shownOnly(std::string_view url);

}  // namespace corvane
