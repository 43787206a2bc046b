// Writes through a place: files (optionally merged with what landed meanwhile), moves,
// deletions, folders, and inside an account the creation or linking of a place. A successful
// change answers the changed row when the client accepts JSON, so it can redraw its card
// without a new listing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/io.h"
#include "http/http.h"
#include "store/store.h"

namespace corvane {

// The handler of PUT, MOVE and DELETE for a clean `path` of store `s`; `folder` says that the
// URL ended with "/". A plain PUT streams the body into the store as it arrives; only a PUT
// with a "Base" header of 40 hex digits reads it whole to merge it (sync/blobs.h, woven).
// Answers: the row or 204 on success; 400 "bad path" / "bad destination", 402 "storage limit
// reached", 404 "404 page not found" (refused), 405 "method not allowed", 409 "could not
// move", 500 "could not delete" / "could not keep". A failed write leaves the old file.
void treeEdit(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
              bool folder);

// The destination of a MOVE: the first 4,096 bytes of the body, trimmed, which must be a clean
// path outside ".git". Otherwise answers 400 "bad destination" and gives nothing.
std::optional<std::string> moveDest(http::ResponseWriter& w, http::Request& r);

// The body to write, as the store's room allows: the request body as it is for a store without
// limit; at most room() bytes otherwise (reading more fails, so the write fails); for a full
// store answers 402 "storage limit reached" and gives null. The reader refers to r.body().
std::unique_ptr<Reader> treeBody(http::ResponseWriter& w, http::Request& r, store& s);

// The answer after a successful change of `path`: its row as JSON when the request accepts
// JSON and the row is there, else 204 with no body.
void there(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path);

// Every folder that holds one of the paths, with all its ancestors, each once, in byte order:
// the root ("") first. "." and "/" count as the root.
std::vector<std::string> dirsOf(const std::vector<std::string>& paths);

}  // namespace corvane
