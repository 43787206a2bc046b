// The grid a spreadsheet worksheet or a database table is shown as, and its JSON form.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::doc {

// One sheet: a name and its rows of cell texts. Rows may differ in length; `rows` is empty,
// never absent, for a sheet without rows.
struct docSheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};

// The JSON text of a list of sheets: [{"name": ..., "rows": [[...], ...]}, ...], written exactly
// as http::jsonText writes the same value (compact, "<", ">" and "&" escaped as \u003c, \u003e
// and \u0026, bytes that are not UTF-8 replaced by U+FFFD, one line feed at the end), but
// without building a JSON document first, since a sheet can hold many thousand cells.
std::string sheetsJSON(const std::vector<docSheet>& sheets);

}  // namespace corvane::doc
