#include "doc/sqlite_reader.h"

#include <charconv>
#include <cstring>

#include "base/strings.h"
#include "doc/mapped_file.h"

namespace corvane::doc {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A b-tree deeper than this cannot hold a file of 2^32 pages; only a crafted file gets there.
constexpr int kMaxDepth = 40;

uint32_t be16(const char* p) {
  auto u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) << 8 | u[1];
}
uint32_t be32(const char* p) {
  auto u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

struct Varint {
  uint64_t value;
  size_t length;  // 1 to 9; a varint cut off by the end of its data counts as 9 bytes
};

// The format's variable-length integer at d[at]: big-endian groups of seven bits, the high bit
// set on every byte but the last, and all eight bits of a ninth byte. Always unsigned.
Varint varint(std::string_view d, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 9; ++i) {
    if (at + i >= d.size()) return {v, 9};
    auto b = static_cast<unsigned char>(d[at + i]);
    if (i == 8) return {v << 8 | b, 9};
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return {v, i + 1};
  }
  return {v, 9};
}

// Bytes a value of serial type t takes in a record.
uint64_t contentSize(uint64_t t) {
  static const uint8_t kSmall[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  return t < 12 ? kSmall[t] : (t - 12) / 2;
}

// A big-endian two's-complement integer of the bytes given (0 for none).
int64_t bigEndianInt(std::string_view value) {
  if (value.empty()) return 0;
  auto u = reinterpret_cast<const unsigned char*>(value.data());
  uint64_t v = (u[0] & 0x80) ? ~uint64_t(0) : 0;
  for (size_t i = 0; i < value.size(); ++i) v = v << 8 | u[i];
  return static_cast<int64_t>(v);
}

std::optional<std::vector<std::string>> decodeRecord(std::string_view payload,
                                                     const std::vector<bool>& real);

std::string decimal(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The walk over one database file for one answer. Pages are marked as they are read, whether
// as b-tree or overflow pages and whichever table reaches them, so nothing is read twice and a
// cycle of page numbers ends at its first revisit.
class Walker {
 public:
  Walker(std::string_view file, uint32_t pageSize, uint32_t usable)
      : f_(file),
        pageSize_(pageSize),
        usable_(usable),
        pages_((file.size() + pageSize - 1) / pageSize),
        seen_(pages_ + 1, 0),
        cellStamp_(pageSize, 0) {}

  // Adds the rows of the table b-tree rooted at page `root` to `rows`, the values read for
  // the columns `cols` describes (its rowid column, if any, shows the rowid).
  void walk(uint64_t root, const SqliteColumns& cols, Rows& rows) {
    cols_ = &cols;
    walkPage(root, cols.rowid, rows, 0);
  }

 private:
  bool full(const Rows& rows) const { return rows.size() > kSheetRowLimit; }

  // Marks page n as read; false when it is not in the file or was read before.
  bool take(uint64_t n) {
    if (n == 0 || n > pages_ || seen_[n]) return false;
    seen_[n] = 1;
    return true;
  }

  void walkPage(uint64_t n, int rowidCol, Rows& rows, int depth) {
    if (depth > kMaxDepth || full(rows) || !take(n)) return;
    size_t page = size_t(pageSize_) * (n - 1);
    size_t hdr = n == 1 ? 100 : page;
    if (hdr + 12 > f_.size()) return;
    uint8_t type = static_cast<uint8_t>(f_[hdr]);
    if (type != 5 && type != 13) return;  // index pages hold no table rows
    size_t cells = be16(f_.data() + hdr + 3);
    size_t ptrs = hdr + (type == 5 ? 12 : 8);
    size_t pageEnd = std::min(f_.size(), page + pageSize_);
    for (size_t i = 0; i < cells; ++i) {
      if (full(rows)) return;
      size_t at = ptrs + 2 * i;
      if (at + 2 > pageEnd) break;
      size_t ptr = be16(f_.data() + at);
      // A cell lives inside its own page; with every page read once, marking its offset
      // there means no cell is read twice either.
      if (ptr >= pageSize_ || page + ptr >= f_.size()) continue;
      if (cellStamp_[ptr] == n) continue;
      cellStamp_[ptr] = uint32_t(n);
      size_t cell = page + ptr;
      if (type == 5) {
        if (cell + 4 <= f_.size()) walkPage(be32(f_.data() + cell), rowidCol, rows, depth + 1);
        continue;
      }
      leafCell(cell, rowidCol, rows);
    }
    if (type == 5 && !full(rows)) walkPage(be32(f_.data() + hdr + 8), rowidCol, rows, depth + 1);
  }

  void leafCell(size_t cell, int rowidCol, Rows& rows) {
    Varint size = varint(f_, cell);
    Varint rowid = varint(f_, cell + size.length);
    std::optional<std::string> payload = payloadAt(cell + size.length + rowid.length, size.value);
    if (!payload) {
      rows.emplace_back();  // damage: the row is there, its values are not
      return;
    }
    auto values = decodeRecord(*payload, cols_->real);
    if (!values) return;
    if (rowidCol >= 0 && size_t(rowidCol) < values->size() && (*values)[rowidCol].empty()) {
      (*values)[rowidCol] = decimal(static_cast<int64_t>(rowid.value));
    }
    rows.push_back(std::move(*values));
  }

  // The payload of `size` bytes whose local part starts at `at`, overflow chain joined.
  // Nothing when the payload is damaged beyond use: larger than the whole file (no intact
  // payload is), its local part outside the file, or an overflow page already read. A chain
  // that leaves the file ends the payload where it stops.
  std::optional<std::string> payloadAt(size_t at, uint64_t size) {
    if (size > f_.size()) return std::nullopt;
    uint64_t x = usable_ - 35;
    uint64_t local = size;
    if (size > x) {
      uint64_t m = (uint64_t(usable_) - 12) * 32 / 255 - 23;
      uint64_t k = m + (size - m) % (usable_ - 4);
      local = k <= x ? k : m;
    }
    if (at > f_.size() || local > f_.size() - at) return std::nullopt;
    std::string out;
    out.reserve(size);
    out.append(f_.data() + at, local);
    if (local == size) return out;
    size_t link = at + local;
    if (link + 4 > f_.size()) return out;
    uint64_t next = be32(f_.data() + link);
    while (next != 0 && out.size() < size) {
      if (next > pages_) break;
      if (!take(next)) return std::nullopt;
      size_t page = size_t(pageSize_) * (next - 1);
      size_t want = std::min<uint64_t>(usable_ - 4, size - out.size());
      if (page + 4 + want > f_.size()) break;
      out.append(f_.data() + page + 4, want);
      next = be32(f_.data() + page);
    }
    return out;
  }

  std::string_view f_;
  uint32_t pageSize_;
  uint32_t usable_;
  uint64_t pages_;
  std::vector<uint8_t> seen_;
  std::vector<uint32_t> cellStamp_;  // page number whose cell at this offset was last read
  const SqliteColumns* cols_ = nullptr;
};

}  // namespace

std::string sqliteReal(double v) {
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, size_t(sci.ptr - buf));
  size_t e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);  // inf, nan
  int exp = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  if (exp < -4 || exp >= 6) return std::string(s);
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string sqliteText(std::string_view value, uint64_t type) {
  if (type == 0) return {};
  if (type >= 1 && type <= 6) {
    return decimal(bigEndianInt(value));
  }
  if (type == 7) {
    if (value.size() < 8) return {};
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(value[i]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return sqliteReal(d);
  }
  if (type == 8) return "0";
  if (type == 9) return "1";
  if (type == 10 || type == 11) return "0 bytes";
  if (type % 2 == 0) return std::to_string(value.size()) + " bytes";
  return std::string(value);
}

namespace {

// A record's values; integers in columns marked in `real` are shown as reals.
std::optional<std::vector<std::string>> decodeRecord(std::string_view payload,
                                                     const std::vector<bool>& real) {
  Varint h = varint(payload, 0);
  if (payload.size() < h.value) return std::nullopt;
  std::vector<std::string> values;
  size_t body = size_t(h.value);
  for (size_t at = h.length; at < h.value;) {
    Varint t = varint(payload, at);
    at += t.length;
    if (body >= payload.size() && contentSize(t.value) > 0) break;
    size_t n = size_t(std::min<uint64_t>(contentSize(t.value), payload.size() - body));
    std::string_view bytes = payload.substr(body, n);
    size_t col = values.size();
    if (col < real.size() && real[col] && t.value >= 1 && t.value <= 9 && t.value != 7) {
      int64_t v = t.value <= 6 ? bigEndianInt(bytes) : t.value == 9;
      values.push_back(sqliteReal(double(v)));
    } else {
      values.push_back(sqliteText(bytes, t.value));
    }
    body += n;
  }
  return values;
}

}  // namespace

std::optional<std::vector<std::string>> sqliteRecord(std::string_view payload) {
  return decodeRecord(payload, {});
}

namespace {

bool isSqlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The name a column definition starts with, and what follows it.
std::pair<std::string, std::string_view> leadingName(std::string_view def) {
  char open = def[0];
  char close = open == '[' ? ']' : open;
  if (open == '"' || open == '`' || open == '[' || open == '\'') {
    std::string name;
    size_t i = 1;
    for (; i < def.size(); ++i) {
      if (def[i] == close) {
        // A doubled quote stands for one inside the name; brackets have no such escape.
        if (close != ']' && i + 1 < def.size() && def[i + 1] == close) {
          name += close;
          ++i;
          continue;
        }
        return {name, def.substr(i + 1)};
      }
      name += def[i];
    }
    return {name, {}};
  }
  size_t end = 0;
  while (end < def.size() && !isSqlSpace(def[end]) && def[end] != '(') ++end;
  std::string_view word = def.substr(0, end);
  while (!word.empty() && std::strchr("\"`[]'", word.front())) word.remove_prefix(1);
  while (!word.empty() && std::strchr("\"`[]'", word.back())) word.remove_suffix(1);
  return {std::string(word), def.substr(end)};
}

// Splits at commas outside parentheses and quotes.
std::vector<std::string_view> definitions(std::string_view body) {
  std::vector<std::string_view> out;
  int depth = 0;
  char quote = 0;
  size_t from = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '`' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(body.substr(from, i - from));
      from = i + 1;
    }
  }
  out.push_back(body.substr(from));
  return out;
}

bool isTableConstraint(std::string_view def) {
  if (def.empty() || std::strchr("\"`['", def[0])) return false;
  std::string first = toLower(leadingName(def).first);
  return first == "constraint" || first == "primary" || first == "unique" || first == "check" ||
         first == "foreign";
}

// The declared type of a column (lower-cased): the words after its name up to the first
// column constraint.
std::string declaredType(std::string_view rest) {
  static const char* const kConstraints[] = {"constraint", "primary",   "not",     "null",
                                             "unique",     "check",     "default", "collate",
                                             "references", "generated", "as"};
  std::string type;
  for (const std::string& word : fields(toLower(rest))) {
    std::string_view bare = std::string_view(word).substr(0, word.find('('));
    for (const char* k : kConstraints) {
      if (bare == k) return type;
    }
    if (!type.empty()) type += ' ';
    type += word;
  }
  return type;
}

}  // namespace

SqliteColumns sqliteColumns(std::string_view sql) {
  SqliteColumns out;
  size_t open = sql.find('(');
  size_t close = sql.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return out;
  }
  std::vector<std::string> types;  // lower-cased declared type of each column
  std::string keyColumn;           // the only column of a PRIMARY KEY table constraint
  for (std::string_view piece : definitions(sql.substr(open + 1, close - open - 1))) {
    std::string_view def = trim(piece);
    if (def.empty()) continue;
    std::string lower = toLower(def);
    if (isTableConstraint(def)) {
      size_t key = lower.find("primary key");
      size_t lp = lower.find('(', key == std::string::npos ? 0 : key);
      size_t rp = lower.find(')', lp == std::string::npos ? 0 : lp);
      if (key != std::string::npos && lp != std::string::npos && rp != std::string::npos) {
        std::string_view cols = trim(def.substr(lp + 1, rp - lp - 1));
        if (!cols.empty() && cols.find(',') == std::string_view::npos) {
          keyColumn = toLower(leadingName(cols).first);
        }
      }
      continue;
    }
    auto [name, rest] = leadingName(def);
    if (lower.find("integer primary key") != std::string::npos) out.rowid = int(out.names.size());
    std::string type = declaredType(rest);
    out.real.push_back(type.find("int") == std::string::npos &&
                       (type.find("real") != std::string::npos ||
                        type.find("floa") != std::string::npos ||
                        type.find("doub") != std::string::npos));
    types.push_back(std::move(type));
    out.names.push_back(std::move(name));
  }
  if (out.rowid < 0 && !keyColumn.empty()) {
    for (size_t i = 0; i < out.names.size(); ++i) {
      if (toLower(out.names[i]) == keyColumn && types[i] == "integer") out.rowid = int(i);
    }
  }
  return out;
}

std::vector<docSheet> sqliteSheets(std::string_view file) {
  if (file.size() < 100 || file.substr(0, 15) != "SQLite format 3") return {};
  uint32_t pageSize = be16(file.data() + 16);
  if (pageSize == 1) pageSize = 65536;
  uint32_t reserved = static_cast<unsigned char>(file[20]);
  if (pageSize < reserved + 512) return {};
  Walker walker(file, pageSize, pageSize - reserved);

  Rows schema;
  walker.walk(1, SqliteColumns{}, schema);
  std::vector<docSheet> sheets;
  for (auto& row : schema) {
    if (row.size() < 5 || row[0] != "table" || row[1].rfind("sqlite_", 0) == 0) continue;
    int64_t root = 0;
    auto [end, ec] = std::from_chars(row[3].data(), row[3].data() + row[3].size(), root);
    if (ec != std::errc() || end != row[3].data() + row[3].size()) continue;
    docSheet sheet;
    sheet.name = row[1];
    SqliteColumns cols = sqliteColumns(row[4]);
    if (!cols.names.empty()) sheet.rows.push_back(cols.names);
    if (root > 0) walker.walk(uint64_t(root), cols, sheet.rows);
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

Result<std::vector<docSheet>> sqliteSheetsAt(const std::string& path) {
  auto mapped = MappedFile::open(path);
  if (!mapped) return tl::unexpected(mapped.error());
  return sqliteSheets(mapped->view());
}

}  // namespace corvane::doc
