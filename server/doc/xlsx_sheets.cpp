/*
 * Turns an .xlsx archive into named grids of cell text by streaming its XML parts through
 * XmlTokens handlers. xlsxSheets reads the shared-string table and the workbook relationships
 * first, then the workbook's sheet list. It does so because worksheet cells refer to strings by
 * index and sheets refer to parts by relationship id. Each worksheet part is then fed to a
 * WorksheetRows reader that builds its rows in place. One OfficeBudget is shared by every part
 * read and every cell stored, and its exceeded flag becomes a kBadInput error after each step.
 */
#include "doc/xlsx_sheets.h"

#include <charconv>
#include <map>
#include <string>

#include "doc/office_zip.h"

namespace corvane::doc {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// What one empty cell of a grid costs in memory, charged to the budget so that a sheet of a
// few bytes per far-away cell cannot grow into gigabytes of padding.
constexpr size_t kCellCost = sizeof(std::string);

// Collects the text of each si element in order, so a cell's shared-string index n maps to
// out_[n]. Text of every t inside one si is concatenated: runs <t>ab</t><t>c</t> give "abc". Text
// outside a t, or outside any si, is dropped.
class SharedStrings : public XmlTokens {
 public:
  explicit SharedStrings(std::vector<std::string>& out) : out_(out) {}
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      inSi_ = true;
      cur_.clear();
    } else if (name == "t") {
      // Counted rather than flagged, so closing an inner t does not stop collection while an outer
      // one is still open.
      ++openT_;
    }
  }
  void end(std::string_view name) override {
    if (name == "t" && openT_ > 0) {
      --openT_;
    } else if (name == "si" && inSi_) {
      // An si with no text still pushes an empty string, which keeps the indexes of later strings
      // aligned.
      out_.push_back(std::move(cur_));
      cur_.clear();
      inSi_ = false;
    }
  }
  void text(std::string_view data) override {
    if (inSi_ && openT_ > 0) cur_ += data;
  }

 private:
  std::vector<std::string>& out_;
  std::string cur_;
  bool inSi_ = false;
  int openT_ = 0;
};

// Maps each relationship Id to the ZIP entry name of its target, prefixed with "xl/". An absolute
// "/xl/..." target has that prefix cut first, so "/xl/worksheets/sheet1.xml" and
// "worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml". A repeated Id keeps the last
// target.
class Relationships : public XmlTokens {
 public:
  explicit Relationships(std::map<std::string, std::string>& out) : out_(out) {}
  void start(std::string_view name, const char** attrs) override {
    if (name != "Relationship") return;
    std::string_view id = xmlAttr(attrs, "Id"), target = xmlAttr(attrs, "Target");
    // A relationship lacking either attribute is skipped rather than stored with an empty value.
    if (id.empty() || target.empty()) return;
    if (target.rfind("/xl/", 0) == 0) target.remove_prefix(4);
    out_[std::string(id)] = "xl/" + std::string(target);
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}

 private:
  std::map<std::string, std::string>& out_;
};

struct SheetRef {
  std::string name;
  std::string relId;
};

// Records each sheet element's name and id attribute in document order; that order becomes the
// order of the returned sheets.
class Workbook : public XmlTokens {
 public:
  explicit Workbook(std::vector<SheetRef>& out) : out_(out) {}
  void start(std::string_view name, const char** attrs) override {
    if (name == "sheet") {
      out_.push_back({std::string(xmlAttr(attrs, "name")), std::string(xmlAttr(attrs, "id"))});
    }
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}

 private:
  std::vector<SheetRef>& out_;
};

// The column of a cell reference: its leading upper-case letters as a bijective base-26
// number, A = 0. Anything else at the start counts as column 0.
size_t columnOf(std::string_view ref) {
  size_t col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + size_t(c - 'A' + 1);
    // Stops as soon as the value passes the last column, so a long run of letters cannot overflow.
    // "XFD" is 24*676 + 6*26 + 4 = 16384, which is column 16383; "XFE" gives 16385 and clamps.
    if (col > kXlsxLastColumn + 1) return kXlsxLastColumn;
  }
  // With no leading letters col stays 0, and subtracting would wrap, so it maps to column 0 like
  // "A". "AB" gives 1*26 + 2 = 28, which is column 27.
  return col == 0 ? 0 : col - 1;
}

// Builds one grid row per row element. Text between the v or t tags of each c is gathered, and
// putCell places it at the column of the cell's reference. The finished row is appended to out_
// when it closes.
class WorksheetRows : public XmlTokens {
 public:
  WorksheetRows(const std::vector<std::string>& strings, Rows& out, OfficeBudget& budget)
      : strings_(strings), out_(out), budget_(budget) {}

  void start(std::string_view name, const char** attrs) override {
    if (name == "row") {
      row_.clear();
    } else if (name == "c") {
      cell_.clear();
      col_ = columnOf(xmlAttr(attrs, "r"));
      // Kept so putCell can tell a shared-string cell (t="s") from one whose value is its own
      // text.
      type_ = xmlAttr(attrs, "t");
    } else if (name == "v" || name == "t") {
      ++openValue_;
    }
  }

  void end(std::string_view name) override {
    if (name == "v" || name == "t") {
      if (openValue_ > 0) --openValue_;
    } else if (name == "c") {
      putCell();
    } else if (name == "row") {
      // Each row is charged one kCellCost on top of its cells; when the budget refuses, the row is
      // dropped instead of appended.
      if (budget_.spend(kCellCost)) out_.push_back(std::move(row_));
      row_.clear();
    }
  }

  void text(std::string_view data) override {
    if (openValue_ > 0) cell_ += data;
  }

 private:
  // Resolves and stores the text collected since the current c opened, then leaves cell_ empty for
  // the next cell.
  void putCell() {
    std::string value = std::move(cell_);
    cell_.clear();
    if (type_ == "s") {
      size_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The index must be the whole text and in range, otherwise the raw text stays: "3" with only
      // two shared strings shows as "3".
      if (ec == std::errc() && end == value.data() + value.size() && n < strings_.size()) {
        value = strings_[n];
      }
    }
    if (col_ >= row_.size()) {
      // Growing the row charges every padding cell plus the value. A cell at column 9 of an empty
      // row costs 10 * kCellCost plus its text length. When refused, the cell is skipped and the
      // row keeps its size.
      if (!budget_.spend((col_ + 1 - row_.size()) * kCellCost + value.size())) return;
      row_.resize(col_ + 1);
    } else if (!budget_.spend(value.size())) {
      return;
    }
    // A later cell for the same column overwrites this one.
    row_[col_] = std::move(value);
  }

  const std::vector<std::string>& strings_;
  Rows& out_;
  OfficeBudget& budget_;
  std::vector<std::string> row_;
  std::string cell_;
  std::string type_;
  size_t col_ = 0;
  int openValue_ = 0;
};

// What a copy of rows would have been charged when read: one kCellCost per row, and per cell
// kCellCost plus its text length.
size_t rowsCost(const Rows& rows) {
  size_t n = 0;
  for (const auto& row : rows) {
    n += kCellCost;
    for (const auto& cell : row) n += kCellCost + cell.size();
  }
  return n;
}

}  // namespace

Result<std::vector<docSheet>> xlsxSheets(std::string_view data, size_t budgetBytes) {
  OfficeZip zip(data);
  // Input that is not a ZIP archive yields no sheets rather than an error.
  if (!zip.ok()) return std::vector<docSheet>();
  OfficeBudget budget{budgetBytes};
  auto tooLarge = [] {
    return fail(Errc::kBadInput, "the spreadsheet expands past the read limit");
  };

  std::vector<std::string> strings;
  SharedStrings stringsReader(strings);
  // A missing shared-string or relationships part is tolerated; only the workbook part decides
  // whether there is anything to return.
  zip.zipPart("xl/sharedStrings.xml", stringsReader, budget);
  std::map<std::string, std::string> rels;
  Relationships relsReader(rels);
  zip.zipPart("xl/_rels/workbook.xml.rels", relsReader, budget);
  std::vector<SheetRef> refs;
  Workbook book(refs);
  if (!zip.zipPart("xl/workbook.xml", book, budget)) return std::vector<docSheet>();
  // Checked once after the three setup parts, any of which may have spent past the limit.
  if (budget.exceeded) return tooLarge();

  std::vector<docSheet> sheets;
  std::map<std::string, size_t> readParts;  // entry name -> the first sheet that read it
  for (SheetRef& ref : refs) {
    docSheet sheet;
    sheet.name = std::move(ref.name);
    auto rel = rels.find(ref.relId);
    // An unknown relationship id gives an empty part name, which is never read, so the sheet keeps
    // its name with no rows.
    std::string part = rel == rels.end() ? std::string() : rel->second;
    if (auto done = readParts.find(part); done != readParts.end()) {
      // Another sheet named this part: copy its rows rather than inflate it again, and charge
      // the copy as if it had been read.
      const Rows& rows = sheets[done->second].rows;
      if (!budget.spend(rowsCost(rows))) return tooLarge();
      sheet.rows = rows;
    } else {
      WorksheetRows reader(strings, sheet.rows, budget);
      // Only a part that opened is remembered, keyed to the position this sheet is about to take
      // in sheets. A part that failed may be tried again by a later sheet.
      if (!part.empty() && zip.zipPart(part, reader, budget)) readParts[part] = sheets.size();
      if (budget.exceeded) return tooLarge();
    }
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

}  // namespace corvane::doc
