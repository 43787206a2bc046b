// Files served in another form than their bytes: "text" (the plain text of a document) and
// "sheets" (the tables of a spreadsheet or database as JSON grids).
#pragma once

#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"

namespace corvane {

// Writes the representation `name` of the file at `path` whose bytes are `data`:
//   "text": "text/plain; charset=utf-8"; a word-processing document's paragraphs, the file's
//     own bytes when they already sniff as text, else what an installed converter makes of it
//     (possibly nothing).
//   "sheets": "application/json"; the tables of an SQLite database (bytes starting with
//     "SQLite format 3"), else the worksheets of a spreadsheet, as a JSON list of
//     {"name", "rows"}; an empty list for anything else.
//   anything else: 400 "unknown representation".
// A document that inflates past the read limit answers 422 with a plain-text reason.
void serveAs(http::ResponseWriter& w, std::string_view name, std::string_view path,
             std::string_view data);

// Serves a representation when the request asks for one: "text" when Accept begins with
// "text/plain", "sheets" when the request wants JSON and the extension is ".db", ".sqlite",
// ".sqlite3" or ".xlsx". False, with nothing written, when it asks for none or the file cannot
// be read through `tree` (the request then goes on to the file itself).
bool treeAs(http::ResponseWriter& w, http::Request& r, store& tree, const std::string& path);

}  // namespace corvane
