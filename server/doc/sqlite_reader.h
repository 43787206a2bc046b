// Tables of an SQLite 3 database file, read straight from the file format without a database
// engine: the header, the table b-trees (interior and leaf pages), records and their overflow
// chains, and the schema table. Read-only, and safe on damaged or hostile files: every read
// stays inside the file, every page and every cell is read at most once per answer, the b-tree
// walk has a bounded depth, and the answer never grows past the row limit of each table or
// the size of the file. Damage gives shorter tables or empty rows, never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/doc_sheet.h"

namespace corvane::doc {

// A table's walk takes no further cell once its sheet holds more than this many rows (the
// header row counts), so a sheet has at most this many rows plus one.
inline constexpr size_t kSheetRowLimit = 5000;

// One sheet per ordinary table of the database in `file`, in schema order: the table's name,
// then a header row of column names (when its CREATE TABLE text yields any), then one row per
// table row in ascending rowid order, values shown as sqliteText shows them. Tables stored
// without rowids and virtual tables give their header row only; views, indexes, triggers and
// the database's own "sqlite_" tables give no sheet. Empty when `file` is not a database this
// reader understands (shorter than 100 bytes, no "SQLite format 3" at its start, or fewer
// than 512 usable bytes per page). Thread-safe; `file` is only read.
std::vector<docSheet> sqliteSheets(std::string_view file);

// The same for the database file at `path`, which is mapped read-only rather than read into
// memory, so a large database costs only the pages the answer touches. Fails (kIO) only when
// the file cannot be opened or mapped.
Result<std::vector<docSheet>> sqliteSheetsAt(const std::string& path);

struct SqliteColumns {
  std::vector<std::string> names;
  int rowid = -1;  // index into names of the column that holds the rowid, or -1
  // Per column: whether its declared type gives it real affinity (contains REAL, FLOA or DOUB
  // and not INT). The file stores whole numbers of such columns as integers to save space;
  // they are reals all the same and shown as reals.
  std::vector<bool> real;
};

// The column names of a CREATE TABLE text: the definitions between the first "(" and the last
// ")", split at top-level commas. Each definition gives its name: a quoted name ("...", `...`,
// [...] or '...') whole, else its first word. Table constraints (definitions that start with
// CONSTRAINT, PRIMARY, UNIQUE, CHECK or FOREIGN) name no column. A column is the rowid column
// when its definition contains "integer primary key" in any case, or when it is declared
// INTEGER and is the only column of a PRIMARY KEY table constraint. The declared type is what
// follows the name up to the first column constraint. No names and -1 when the
// parentheses are missing or out of order.
SqliteColumns sqliteColumns(std::string_view sql);

// The values of one record (a cell's whole payload) as strings; nothing when the payload is
// shorter than the record header claims. Values cut off by the end of the payload are shown
// as far as they are present.
std::optional<std::vector<std::string>> sqliteRecord(std::string_view payload);

// One value of serial type `type` as a string: NULL as "", integers in decimal, reals by
// sqliteReal ("" when fewer than 8 bytes are present), 8 and 9 as "0" and "1", the reserved
// types 10 and 11 as "0 bytes", a blob as "<number of bytes present> bytes", text as its bytes.
std::string sqliteText(std::string_view value, uint64_t type);

// A double as the shortest decimal that reads back as the same double, in exponent form
// ("1e+06", "1.5e-05": a digit, a point and more digits when there are any, "e", a sign and at
// least two exponent digits) when the decimal exponent is below -4 or at least 6.
std::string sqliteReal(double v);

}  // namespace corvane::doc
