// The worksheets of a spreadsheet (.xlsx) as grids of cell texts.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/doc_sheet.h"
#include "doc/office_zip.h"

namespace corvane::doc {

// Cell columns are clamped to this last column ("XFD").
inline constexpr size_t kXlsxLastColumn = 16383;

// One docSheet per `sheet` element of "xl/workbook.xml", in order, named by its "name"
// attribute, its rows from the worksheet part its relationship id points to (no rows when that
// part is missing). Rows come in document order, rows the file leaves out are not filled in;
// a cell lands in the column its reference names (leading upper-case letters: A is 0; a
// missing or lower-case reference counts as column 0; clamped to kXlsxLastColumn), cells left
// out are empty strings, and a later cell for the same column replaces an earlier one. A cell
// shows its value text (numbers, dates as serial numbers, booleans as 0 and 1, inline
// strings); a shared-string cell whose index is in range shows that string. Formulas are not
// read. A part that several sheets name is read once. XML errors end a part with what was read.
// Empty when `data` is not a ZIP archive or lacks "xl/workbook.xml". Error kBadInput when the
// parts inflate, or the grids grow, past `budget` bytes.
Result<std::vector<docSheet>> xlsxSheets(std::string_view data, size_t budget = kOfficeBudget);

}  // namespace corvane::doc
