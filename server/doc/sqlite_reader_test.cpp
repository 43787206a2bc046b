// The SQLite file reader on its own: value formats, column names, files made by sqlite3 for the
// cases users meet, and hand-built or damaged files that must end cleanly.
#include "doc/sqlite_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "doc/sheet_test_util.h"
#include "http/json_out.h"

namespace corvane::doc {
namespace {

using testing::readFile;
using testing::sqlite3;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

TEST(SqliteReal, ShortestDecimalWithExponentOutsideTheUsualRange) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {1000000, "1e+06"},      {100000, "100000"},
      {0.00001, "1e-05"},      {3.14, "3.14"},
      {0.0001, "0.0001"},      {123456789.0, "1.23456789e+08"},
      {-2.5, "-2.5"},          {0, "0"},
      {1e-300, "1e-300"},      {0.1 + 0.2, "0.30000000000000004"},
      {-1.5e100, "-1.5e+100"}, {999999, "999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(sqliteReal(c.v), c.want) << c.want;
}

// The reader expects reals as 8 big-endian bytes, so the bits of 3.14 are copied out of the double
// with memcpy and written most significant byte first: the loop starts at i = 7, which gives bits
// >> 56.
TEST(SqliteText, EverySerialType) {
  std::string one(1, '\x01');
  double pi = 3.14;
  uint64_t bits;
  std::memcpy(&bits, &pi, 8);
  std::string real;
  for (int i = 7; i >= 0; --i) real += char(bits >> (8 * i));
  struct Case {
    std::string bytes;
    uint64_t type;
    std::string want;
  } cases[] = {
      {"", 0, ""},
      {"\xFF", 1, "-1"},
      {"\x7F", 1, "127"},
      {std::string("\x80\x00", 2), 2, "-32768"},
      {std::string("\x01\x00\x00", 3), 3, "65536"},
      {"\xFF\xFF\xFF\xFE", 4, "-2"},
      {std::string("\x00\x01\x00\x00\x00\x00", 6), 5, "4294967296"},
      {"\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 6, "9223372036854775807"},
      {std::string("\x80\0\0\0\0\0\0\0", 8), 6, "-9223372036854775808"},
      {real, 7, "3.14"},
      {real.substr(0, 7), 7, ""},
      {"", 8, "0"},
      {"", 9, "1"},
      {"", 10, "0 bytes"},
      {"", 11, "0 bytes"},
      {std::string(300, '\0'), 12 + 600, "300 bytes"},
      {"héllo", 13 + 12, "héllo"},
  };
  // Worked types from the cases above: 0xFF as type 1 is sign-extended to -1; type 5 is a 6-byte
  // integer, so 00 01 00 00 00 00 is 2^32; 12 + 600 is a blob of (612 - 12) / 2 = 300 bytes; 13 +
  // 12 is text of (25 - 13) / 2 = 6 bytes, which is "héllo" in UTF-8. Seven bytes of a real give
  // "".
  for (const auto& c : cases) EXPECT_EQ(sqliteText(c.bytes, c.type), c.want) << c.type;
}

TEST(SqliteColumns, NamesAndTheRowidColumn) {
  struct Case {
    std::string sql;
    std::vector<std::string> names;
    int rowid;
  } cases[] = {
      {"CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)", {"id", "body"}, 0},
      {"CREATE TABLE t(a, b integer primary key autoincrement)", {"a", "b"}, 1},
      {"CREATE TABLE t(\"my col\" TEXT, [x y] INT, `q` , 'z' REAL)",
       {"my col", "x y", "q", "z"},
       -1},
      {"CREATE TABLE t(\"a\"\"b\" TEXT)", {"a\"b"}, -1},
      {"CREATE TABLE t(p DECIMAL(10, 2), q TEXT DEFAULT 'a,b', PRIMARY KEY (p, q))",
       {"p", "q"},
       -1},
      {"CREATE TABLE t(id INTEGER, v, PRIMARY KEY(id))", {"id", "v"}, 0},
      {"CREATE TABLE t(id TEXT, v, CONSTRAINT k PRIMARY KEY(id), UNIQUE(v), CHECK(v > 0))",
       {"id", "v"},
       -1},
      {"CREATE TABLE t(a,\n\tb\n)", {"a", "b"}, -1},
      {"CREATE TABLE t", {}, -1},
      {"CREATE TABLE t ) a (", {}, -1},
      {"CREATE VIRTUAL TABLE v USING fts5(title, body)", {"title", "body"}, -1},
  };
  // The cases check four rules. Commas inside DECIMAL(10, 2) or inside 'a,b' do not split
  // definitions. A PRIMARY KEY constraint over two columns names no rowid column, but PRIMARY
  // KEY(id) on an INTEGER id does. The lowercase "integer primary key" also counts. A virtual
  // table's module arguments are read as its columns.
  for (const auto& c : cases) {
    SqliteColumns cols = sqliteColumns(c.sql);
    EXPECT_EQ(cols.names, c.names) << c.sql;
    EXPECT_EQ(cols.rowid, c.rowid) << c.sql;
  }
}

TEST(SqliteColumns, RealAffinityByDeclaredType) {
  // FLOATING POINT contains INT, so it is not real. The 'real' in g's DEFAULT comes after the
  // declared type has ended, so it does not count either.
  SqliteColumns cols = sqliteColumns(
      "CREATE TABLE t(a REAL, b DOUBLE PRECISION, c FLOAT(8) NOT NULL, d INT, e FLOATING POINT, "
      "f, g TEXT DEFAULT 'real', h NUMERIC)");
  EXPECT_EQ(cols.real, (std::vector<bool>{true, true, true, false, false, false, false, false}));
}

TEST(SqliteRecord, AHeaderLongerThanThePayloadIsNoRecord) {
  // The header claims 5 bytes but only 2 are present.
  EXPECT_FALSE(sqliteRecord("\x05\x01").has_value());
  // Header of 3 bytes: type 1 (a 1-byte integer) and type 0; the body's single byte 0x2A is 42.
  auto r = sqliteRecord(std::string("\x03\x01\x00\x2A", 4));  // an integer and a NULL
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<std::string>{"42", ""}));
  // The second value, type 2, needs 2 bytes and has none; only the cut text is checked.
  auto cut = sqliteRecord(std::string("\x03\x11\x02\x41", 4));  // text of 2 bytes, 1 present
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ((*cut)[0], "A");
}

// Databases made by sqlite3 for what users meet.
class SqliteFiles : public ::testing::Test {
 protected:
  // Builds the database at `path` with the sqlite3 test helper, then returns its bytes so each
  // test drives sqliteSheets on memory.
  std::string make(const std::string& name, const std::string& sql) {
    std::string path = dir_ / name;
    sqlite3(path, sql);
    return readFile(path);
  }
  TempDir dir_;
};

TEST_F(SqliteFiles, TablesWithTheirHeaderAndRowidColumn) {
  // AUTOINCREMENT makes sqlite3 add its sqlite_sequence table, and the view and index add schema
  // rows. None of them may give a sheet. The third row gets rowid 4, one past the largest.
  std::string db = make("notes.db",
                        "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT);"
                        "INSERT INTO notes(id, body) VALUES (-7, 'neg'), (3, 'three');"
                        "INSERT INTO notes(body) VALUES ('next');"
                        "CREATE VIEW v AS SELECT * FROM notes; CREATE INDEX i ON notes(body);");
  auto sheets = sqliteSheets(db);
  ASSERT_EQ(sheets.size(), 1u);  // no sqlite_sequence, no view, no index
  EXPECT_EQ(sheets[0].name, "notes");
  EXPECT_EQ(sheets[0].rows, (Rows{{"id", "body"}, {"-7", "neg"}, {"3", "three"}, {"4", "next"}}));
}

TEST_F(SqliteFiles, ValuesShownByType) {
  // Columns without a declared type keep 1000000.0 as a real (serial type 7), so it shows in
  // exponent form. 0 and 1 use serial types 8 and 9, and x'' is an empty blob.
  std::string db = make("v.db",
                        "CREATE TABLE t(a, b, c, d);"
                        "INSERT INTO t VALUES (1000000.0, 100000.0, 0.00001, 3.14);"
                        "INSERT INTO t VALUES (zeroblob(300), NULL, 0, 1);"
                        "INSERT INTO t VALUES (printf('%.*c', 3000, 'x'), '', -1, x'');");
  auto sheets = sqliteSheets(db);
  ASSERT_EQ(sheets.size(), 1u);
  Rows want{{"a", "b", "c", "d"},
            {"1e+06", "100000", "1e-05", "3.14"},
            {"300 bytes", "", "0", "1"},
            {std::string(3000, 'x'), "", "-1", "0 bytes"}};
  EXPECT_EQ(sheets[0].rows, want);
}

TEST_F(SqliteFiles, TextLongerThanAPageIsReadThroughItsOverflowPages) {
  // With 512-byte pages the 5003-byte text spreads over a chain of overflow pages; the trailing
  // "end" shows the chain was followed to its last page.
  std::string db = make("o.db",
                        "PRAGMA page_size=512; CREATE TABLE t(x);"
                        "INSERT INTO t VALUES (printf('%.*c', 5000, 'y') || 'end');");
  auto sheets = sqliteSheets(db);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].rows.size(), 2u);
  EXPECT_EQ(sheets[0].rows[1][0], std::string(5000, 'y') + "end");
}

TEST_F(SqliteFiles, HeaderChecks) {
  std::string db =
      make("h.db", "PRAGMA page_size=512; CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  EXPECT_EQ(sqliteSheets(db).size(), 1u);
  std::string odd = db;
  // Byte 15 is the terminating NUL after the magic text, so changing it must still be accepted.
  odd[15] = 'X';  // only the first 15 bytes are the magic
  EXPECT_EQ(sqliteSheets(odd).size(), 1u);
  std::string reserved = db;
  // Byte 20 is the reserved space at the end of each page, so 512 - 1 leaves 511 usable bytes,
  // below the 512 the reader needs.
  reserved[20] = 1;  // 511 usable bytes per page
  EXPECT_TRUE(sqliteSheets(reserved).empty());
  EXPECT_TRUE(sqliteSheets(db.substr(0, 99)).empty());
  EXPECT_TRUE(sqliteSheets("SQLite format 2" + db.substr(15)).empty());
}

TEST_F(SqliteFiles, ALargeTableStopsAtTheRowLimit) {
  // 6000 rows against a limit of 5000: the header row plus 5000 data rows make 5001 rows, more
  // than the limit, so the walk stops after rowid 5000, whose v is 2 * 5000.
  std::string db = make("big.db",
                        "CREATE TABLE t(id INTEGER PRIMARY KEY, v);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 6000) INSERT INTO t SELECT i, i * 2 FROM n;");
  auto sheets = sqliteSheets(db);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].rows.size(), kSheetRowLimit + 1);
  EXPECT_EQ(sheets[0].rows.back(), (std::vector<std::string>{"5000", "10000"}));
}

TEST_F(SqliteFiles, MappedFromDisk) {
  make("m.db", "CREATE TABLE t(x); INSERT INTO t VALUES('mapped');");
  auto sheets = sqliteSheetsAt(dir_ / "m.db");
  ASSERT_TRUE(sheets.has_value());
  EXPECT_EQ(sheets->at(0).rows.back()[0], "mapped");
  EXPECT_FALSE(sqliteSheetsAt(dir_ / "missing.db").has_value());
  // Opening or mapping fails both for a missing file and for a directory.
  EXPECT_FALSE(sqliteSheetsAt(dir_.path()).has_value());  // a folder
}

TEST_F(SqliteFiles, TruncatedAndCorruptedFilesEndCleanly) {
  std::string db = make("c.db",
                        "PRAGMA page_size=1024; CREATE TABLE t(id INTEGER PRIMARY KEY, v, w);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 800) INSERT INTO t SELECT i, printf('%.*c', i % 700, 'z'), "
                        "randomblob(i % 50) FROM n;");
  // Cuts at every 331 bytes, from 0 up, reach header, interior, leaf and overflow pages alike.
  // Each cut must return without a crash and within the row limit.
  for (size_t cut = 0; cut < db.size(); cut += 331) {
    for (const auto& s : sqliteSheets(db.substr(0, cut))) {
      EXPECT_LE(s.rows.size(), kSheetRowLimit + 1);
    }
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bad = db;
    // The first 100 bytes are left intact so the header stays valid and the damage lands on pages.
    // The fixed seed makes the 300 rounds repeat exactly.
    for (int k = 0; k < 8; ++k) bad[100 + rng() % (bad.size() - 100)] = char(rng());
    for (const auto& s : sqliteSheets(bad)) EXPECT_LE(s.rows.size(), kSheetRowLimit + 1);
  }
}

// Hand-built files with page size 512, for damage sqlite3 never writes.
std::string varint(uint64_t v) {
  // SQLite varints hold 7 bits per byte, high bit set on all but the last, up to 9 bytes where the
  // ninth carries a full 8 bits. Values wider than 56 bits therefore need all 9: 8 bits in the
  // last byte and 7 × 8 = 56 bits before it.
  if (v > 0x00FFFFFFFFFFFFFFull) {
    std::string out(9, '\0');
    out[8] = char(v & 0xFF);
    v >>= 8;
    for (int i = 7; i >= 0; --i, v >>= 7) out[i] = char((v & 0x7F) | 0x80);
    return out;
  }
  std::string out;
  // Low 7-bit groups are prepended, so the first byte written is the last one and has no
  // continuation bit; 300 becomes 0x82 0x2C.
  do {
    out.insert(out.begin(), char((v & 0x7F) | (out.empty() ? 0 : 0x80)));
    v >>= 7;
  } while (v);
  return out;
}

// A record of text values.
std::string record(const std::vector<std::string>& texts) {
  // Text of n bytes has serial type 13 + 2n. The header's leading size counts its own byte, hence
  // the + 1.
  std::string head, body;
  for (const auto& t : texts) {
    head += varint(13 + 2 * t.size());
    body += t;
  }
  return varint(head.size() + 1) + head + body;
}

// A table leaf cell is payload size, rowid, then the payload. It has no overflow page number, so
// the payload must fit in the page.
std::string leafCell(uint64_t rowid, const std::string& payload) {
  return varint(payload.size()) + varint(rowid) + payload;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Type 13 is a table leaf and 5 a table interior page. `right` is the right-most child and is
// written only for type 5.
struct Page {
  uint8_t type = 13;
  std::vector<std::string> cells;
  uint32_t right = 0;
  std::string raw;  // used as the whole page when set (overflow pages)
};

std::string build(const std::vector<Page>& pages) {
  constexpr size_t P = 512;
  std::string file(P * pages.size(), '\0');
  std::memcpy(file.data(), "SQLite format 3\0", 16);
  // The page size is the big-endian 16-bit value at bytes 16–17: 2 << 8 = 512, with byte 17 left
  // at 0.
  file[16] = 2;  // 512
  for (size_t i = 0; i < pages.size(); ++i) {
    // Page 1's b-tree header follows the 100-byte file header, but cell offsets are still counted
    // from the page start at `base`.
    size_t base = P * i, hdr = i == 0 ? 100 : base;
    const Page& p = pages[i];
    if (!p.raw.empty()) {
      file.replace(base, p.raw.size(), p.raw);
      continue;
    }
    file[hdr] = char(p.type);
    file[hdr + 3] = char(p.cells.size() >> 8);
    file[hdr + 4] = char(p.cells.size());
    // The cell pointer array follows the 8-byte leaf header or the 12-byte interior header, whose
    // bytes 8–11 hold the right-most child.
    size_t ptrs = hdr + (p.type == 5 ? 12 : 8);
    if (p.type == 5) file.replace(hdr + 8, 4, be32(p.right));
    // Cells are packed backwards from the end of the page, and each pointer records its cell's
    // offset within the page.
    size_t at = base + P;
    for (size_t c = 0; c < p.cells.size(); ++c) {
      at -= p.cells[c].size();
      file.replace(at, p.cells[c].size(), p.cells[c]);
      file[ptrs + 2 * c] = char((at - base) >> 8);
      file[ptrs + 2 * c + 1] = char(at - base);
    }
  }
  return file;
}

Page schema(std::vector<std::pair<std::string, std::string>> tables) {
  Page p;
  uint64_t rowid = 1;
  for (auto& [name, root] : tables) {
    // Schema rows are type, name, table name, root page and SQL. The root page is stored as text
    // so tests can give values such as "x2" or "-3".
    p.cells.push_back(
        leafCell(rowid++, record({"table", name, name, root, "CREATE TABLE " + name + "(v)"})));
  }
  return p;
}

Page leaf(std::vector<std::string> values) {
  Page p;
  for (size_t i = 0; i < values.size(); ++i)
    p.cells.push_back(leafCell(i + 1, record({values[i]})));
  return p;
}

Page interior(std::vector<uint32_t> children, uint32_t right) {
  Page p;
  p.type = 5;
  // An interior cell is a 4-byte child page number and a key varint; here the key simply repeats
  // the child number.
  for (uint32_t c : children) p.cells.push_back(be32(c) + varint(c));
  p.right = right;
  return p;
}

Rows dataOf(const std::vector<docSheet>& sheets, size_t i) {
  // Drops the header row; a missing or empty sheet gives no rows.
  if (i >= sheets.size() || sheets[i].rows.empty()) return {};
  return Rows(sheets[i].rows.begin() + 1, sheets[i].rows.end());
}

TEST(SqliteDamage, TheBuilderMakesAReadableFile) {
  // The root is leaf page 3 ("b"), so interior page 2 and leaf page 4 are never reached.
  auto sheets =
      sqliteSheets(build({schema({{"t", "3"}}), interior({4}, 3), leaf({"b"}), leaf({"a"})}));
  // Page 2 is the table's interior page only by accident of numbering: root "3" is a leaf.
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(dataOf(sheets, 0), (Rows{{"b"}}));
  // Root 2 is interior with child 3, then right-most child 4, so rows come out as a, b.
  sheets = sqliteSheets(build({schema({{"t", "2"}}), interior({3}, 4), leaf({"a"}), leaf({"b"})}));
  EXPECT_EQ(dataOf(sheets, 0), (Rows{{"a"}, {"b"}}));
}

TEST(SqliteDamage, PagesAreReadOncePerAnswer) {
  struct Case {
    const char* what;
    std::vector<Page> pages;
    std::vector<Rows> want;
  } cases[] = {
      {"interior page pointing at itself",
       {schema({{"t", "2"}}), interior({2, 3}, 2), leaf({"a"})},
       {{{"a"}}}},
      {"cycle through two interior pages",
       {schema({{"t", "2"}}), interior({3}, 4), interior({2}, 2), leaf({"x"})},
       {{{"x"}}}},
      {"two tables on the same root page",
       {schema({{"t", "2"}, {"u", "2"}}), leaf({"a", "b"})},
       {{{"a"}, {"b"}}, {}}},
      {"root page out of range, negative, zero",
       {schema({{"t", "99999"}, {"u", "-3"}, {"w", "0"}, {"v", "2"}}), leaf({"ok"})},
       {{}, {}, {}, {{"ok"}}}},
      {"child page out of range",
       {schema({{"t", "2"}}), interior({77}, 3), leaf({"r"})},
       {{{"r"}}}},
  };
  // Interior page 2 lists itself as a child and as its right-most child, but it is read only once,
  // so only leaf 3 is read. A page already read is skipped across the whole answer too, which is
  // why the second table on page 2 gets a sheet with no rows. Roots that are out of range,
  // negative or zero still give a sheet, only empty, and child 77 is skipped while right-most
  // child 3 is still read.
  for (const auto& c : cases) {
    auto sheets = sqliteSheets(build(c.pages));
    ASSERT_EQ(sheets.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(dataOf(sheets, i), c.want[i]) << c.what;
  }
}

TEST(SqliteDamage, ARootPageThatIsNotANumberMakesNoSheet) {
  // Unlike an out-of-range number, a root that does not parse drops the table entirely, so only
  // "u" is left.
  auto sheets = sqliteSheets(build({schema({{"t", "x2"}, {"u", "2"}}), leaf({"a"})}));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].name, "u");
}

TEST(SqliteDamage, TheWalkDepthIsBounded) {
  std::vector<Page> pages{schema({{"t", "2"}})};
  // Pages 2 to 199 each point only to the next page, so the leaf at page 200 lies 198 interior
  // levels down, beyond the walk's depth bound, and gives no rows.
  for (uint32_t n = 2; n < 200; ++n) pages.push_back(interior({}, n + 1));
  pages.push_back(leaf({"deep"}));
  auto sheets = sqliteSheets(build(pages));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(dataOf(sheets, 0), Rows{});
}

TEST(SqliteDamage, CellsAreReadOnceAndStayInTheirPage) {
  Page p = leaf({"a", "b"});
  std::string file = build({schema({{"t", "2"}}), p});
  // Third pointer repeats the first; the fourth points past the page.
  file[512 + 4] = 4;
  file[512 + 12] = file[512 + 8];
  file[512 + 13] = file[512 + 9];
  file[512 + 14] = char(0x7F);
  file[512 + 15] = char(0xFF);
  auto sheets = sqliteSheets(file);
  EXPECT_EQ(dataOf(sheets, 0), (Rows{{"a"}, {"b"}}));
}

TEST(SqliteDamage, RowidsAreUnsignedVarintsShownSigned) {
  Page p;
  // ~0 needs a 9-byte varint. The record's header of 2 holds only type 0, so the rowid column
  // takes the rowid, shown signed as -1.
  p.cells.push_back(
      leafCell(~uint64_t(0), std::string("\x02\x00", 2)));  // one NULL, the rowid column
  std::string sql = "CREATE TABLE t(id INTEGER PRIMARY KEY)";
  Page s;
  s.cells.push_back(leafCell(1, record({"table", "t", "t", "2", sql})));
  auto sheets = sqliteSheets(build({s, p}));
  EXPECT_EQ(dataOf(sheets, 0), (Rows{{"-1"}}));
}

TEST(SqliteDamage, DamagedPayloadsGiveEmptyRows) {
  std::string big(1200, 'q');
  std::string payload = record({big});  // 1200 + 3 bytes of header
  // U = 512: local part of a 1205-byte payload is 39 + (1205 - 39) % 508 = 189 bytes.
  size_t local = 39 + (payload.size() - 39) % 508;
  // The cell holds only the local part of the payload, followed by the 4-byte number of the first
  // overflow page.
  auto cell = [&](uint32_t first) {
    return varint(payload.size()) + varint(1) + payload.substr(0, local) + be32(first);
  };
  // Each overflow page starts with the next page's number (0 ends the chain), then up to 508 bytes
  // (512 - 4) of the payload.
  auto overflow = [&](uint32_t next, size_t from) {
    Page p;
    p.raw = be32(next) + payload.substr(from, 508);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<Page> pages;
    Rows want;
  } cases[] = {
      {"intact chain", {Page{}, Page{}, overflow(4, local), overflow(0, local + 508)}, {{big}}},
      {"chain that meets a page twice", {Page{}, Page{}, overflow(3, local)}, {{}}},
      {"chain into the table's own page", {Page{}, Page{}, overflow(2, local)}, {{}}},
  };
  // In each case page 3 holds the first overflow part. A chain back to page 3 itself, or to leaf
  // page 2, which was already read, must leave the row empty rather than give partial text.
  for (auto& c : cases) {
    c.pages[0] = schema({{"t", "2"}});
    c.pages[1].cells = {cell(3)};
    EXPECT_EQ(dataOf(sqliteSheets(build(c.pages)), 0), c.want) << c.what;
  }
  // A declared size larger than the whole file.
  Page huge;
  // A declared size of 2^62, far beyond the file, is not followed; the row is still there, only
  // empty.
  huge.cells = {varint(uint64_t(1) << 62) + varint(1) + record({"x"})};
  EXPECT_EQ(dataOf(sqliteSheets(build({schema({{"t", "2"}}), huge})), 0), (Rows{{}}));
}

TEST(SheetsJSON, WritesWhatTheJSONWriterWrites) {
  // Names and values carry markup characters, control characters, invalid or truncated UTF-8 and
  // an encoded surrogate, and one row is empty. The expected text comes from the JSON writer given
  // the same data.
  std::vector<docSheet> sheets{
      {"a<b>&\"c\"", {{"x", "", "tab\there\nline\x01\x1f"}, {}}},
      {"bad \xff utf-8 \xc3",
       {{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xed\xa0\x80", "\\"}}},
      {"empty", {}},
  };
  nlohmann::ordered_json want = nlohmann::ordered_json::array();
  for (const auto& s : sheets) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& r : s.rows) rows.push_back(r);
    want.push_back({{"name", s.name}, {"rows", rows}});
  }
  EXPECT_EQ(sheetsJSON(sheets), http::jsonText(want));
  // An empty list gives "[]" and a newline.
  EXPECT_EQ(sheetsJSON({}), "[]\n");
}

}  // namespace
}  // namespace corvane::doc
