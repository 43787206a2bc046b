// Reading a file of a place as a static resource: the file itself, an earlier version of it
// ("path@ref"), its history ("path@log"), or the nearest "index.html" that lets a place act as
// a small web site.
#pragma once

#include <string>

#include "http/http.h"
#include "store/store.h"

namespace corvane {

// Serves the file at the clean `path` of `s` (the place's plimStore, which also reads
// "@ref" suffixes). `folder` (the URL ended with "/") and the empty path serve the folder's
// "index.html". A missing page (a name without "." or a request accepting HTML) falls back to
// the nearest "index.html" up to the root; a ref no version answers falls back to the current
// file, except "head" and full object ids, which are 404 when missing.
//
// Validators: the ETag is the content's blob id and Last-Modified a time derived from the
// content, so equal contents revalidate alike on every machine. Answers of a version read
// under a commit id, a blob id, a tag or an unknown ref are "immutable" under that ref as the
// tag; current files, "@log", "@head" and branch names move on, so they are "no-cache". The
// served bytes are remembered by blob id so that edits started from them can be merged.
// Not found: 404 "404 page not found".
void treeFile(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
              bool folder);

}  // namespace corvane
