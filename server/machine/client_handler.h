// The web client's own files, served for every request that no other route takes.
#pragma once

#include "http/http.h"

namespace corvane {

// GET only (others: 405 "method not allowed"). A path naming a client file serves that file
// with "Cache-Control" "no-cache" ("public, max-age=31536000, immutable" below
// "/vendor/three/"); any other path serves the page "index.html", so client routes load the
// app; without the page, 404 "404 page not found".
void serveClient(http::ResponseWriter& w, http::Request& r);

}  // namespace corvane
