// The SQLite reader against the real engine: databases written by the sqlite3 program, read by
// both, compared cell by cell. sqlite3 -json gives each value with its storage class, so each
// cell's expected text follows from the value alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "doc/sheet_test_util.h"
#include "doc/sqlite_reader.h"

namespace corvane::doc {
namespace {

using testing::readFile;
using testing::sqlite3;
using testing::TempDir;

// Tables of every kind; `%ROWS%` is the row count of the large one.
const char* kSchema = R"sql(
CREATE TABLE kinds(id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB, n NUMERIC, u);
WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < 600)
INSERT INTO kinds
SELECT CASE WHEN k % 97 = 0 THEN -k ELSE k * 3 END,
       CASE k % 9 WHEN 0 THEN NULL WHEN 1 THEN 0 WHEN 2 THEN 1 WHEN 3 THEN -128
            WHEN 4 THEN 32767 WHEN 5 THEN -8388608 WHEN 6 THEN 2147483647
            WHEN 7 THEN 140737488355327 ELSE -9223372036854775807 - 1 END,
       CASE k % 8 WHEN 0 THEN NULL WHEN 1 THEN k / 7.0 WHEN 2 THEN 1e6 * k WHEN 3 THEN 1e-5 / k
            WHEN 4 THEN -0.5 WHEN 5 THEN 1e300 ELSE k + 0.25 END,
       CASE k % 5 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN printf('%.*c', k * 13, 'w')
            WHEN 3 THEN 'ünï ' || k || ' <&>"' ELSE char(10) || 'line' || char(9) END,
       CASE k % 4 WHEN 0 THEN NULL WHEN 1 THEN x'' WHEN 2 THEN randomblob(k * 11)
            ELSE zeroblob(3) END,
       CASE k % 3 WHEN 0 THEN '12' WHEN 1 THEN '1.5' ELSE 'abc' END,
       CASE k % 4 WHEN 0 THEN 7 WHEN 1 THEN 7.5 WHEN 2 THEN 'seven' ELSE NULL END
FROM s;
CREATE TABLE "odd name"([first col] TEXT, "second" INT, third);
INSERT INTO "odd name" VALUES ('a', 1, NULL), (NULL, NULL, NULL), ('c', 3, x'00ff');
CREATE TABLE big(n INTEGER, label TEXT, PRIMARY KEY(n));
WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < %ROWS%)
INSERT INTO big SELECT k, 'row ' || k FROM s;
CREATE TABLE gone(id INTEGER PRIMARY KEY, pad);
WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < 3000)
INSERT INTO gone SELECT k, randomblob(200) FROM s;
CREATE TABLE norowid(k TEXT PRIMARY KEY, v) WITHOUT ROWID;
INSERT INTO norowid VALUES ('a', 1), ('b', 2);
CREATE TABLE empty(x, y);
CREATE VIEW bigview AS SELECT * FROM big;
CREATE INDEX kinds_t ON kinds(t);
DELETE FROM gone WHERE id BETWEEN 500 AND 2500 OR id % 3 = 1;
DELETE FROM big WHERE n % 1000 = 7;
)sql";

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

std::string sqlName(const std::string& name) { return "\"" + replaced(name, "\"", "\"\"") + "\""; }
std::string sqlString(const std::string& s) { return "'" + replaced(s, "'", "''") + "'"; }

// The reader's text for one value that sqlite3 -json gave with its storage class.
std::string expectedText(const std::string& type, const nlohmann::json& v) {
  if (type == "null") return "";
  if (type == "integer") return v.dump();
  if (type == "real") return sqliteReal(std::strtod(v.get<std::string>().c_str(), nullptr));
  if (type == "blob") return std::to_string(v.get<int64_t>()) + " bytes";
  return v.get<std::string>();
}

// Compares every sheet with what sqlite3 says of the same table.
void compareWithEngine(const std::string& path) {
  auto sheets = sqliteSheetsAt(path);
  ASSERT_TRUE(sheets.has_value());
  auto tables = nlohmann::json::parse(sqlite3(
      path, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%';",
      {"-json"}));
  ASSERT_EQ(sheets->size(), tables.size());
  for (size_t s = 0; s < tables.size(); ++s) {
    const docSheet& sheet = (*sheets)[s];
    std::string name = tables[s]["name"];
    SCOPED_TRACE(path + " table " + name);
    EXPECT_EQ(sheet.name, name);
    auto info = nlohmann::json::parse(
        sqlite3(path, "SELECT name FROM pragma_table_info(" + sqlString(name) + ");", {"-json"}));
    std::vector<std::string> header;
    std::string select;
    for (auto& col : info) {
      std::string c = sqlName(col["name"]);
      header.push_back(col["name"]);
      if (!select.empty()) select += ", ";
      // Reals as text with enough digits to read back exactly; JSON functions round them.
      select += "typeof(" + c + "), CASE typeof(" + c + ") WHEN 'blob' THEN length(" + c +
                ") WHEN 'real' THEN printf('%!.20e', " + c + ") ELSE " + c + " END";
    }
    ASSERT_FALSE(sheet.rows.empty());
    EXPECT_EQ(sheet.rows[0], header);
    bool withoutRowid =
        sqlite3(path, "SELECT sql FROM sqlite_schema WHERE name = " + sqlString(name) + ";")
            .find("WITHOUT ROWID") != std::string::npos;
    if (withoutRowid) {
      EXPECT_EQ(sheet.rows.size(), 1u);
      continue;
    }
    // -json turns duplicate column names into one key, so read the answer as arrays.
    std::string out = sqlite3(path,
                              "SELECT json_array(" + select + ") FROM " + sqlName(name) +
                                  " ORDER BY rowid LIMIT " + std::to_string(kSheetRowLimit) + ";",
                              {"-list"});
    size_t row = 1;
    for (size_t at = 0; at < out.size(); ++row) {
      size_t nl = out.find('\n', at);
      auto values = nlohmann::json::parse(out.substr(at, nl - at));
      at = nl + 1;
      ASSERT_LT(row, sheet.rows.size());
      const auto& got = sheet.rows[row];
      ASSERT_EQ(got.size(), values.size() / 2) << "row " << row;
      for (size_t c = 0; c < got.size(); ++c) {
        EXPECT_EQ(got[c], expectedText(values[2 * c], values[2 * c + 1]))
            << "row " << row << " column " << header[c];
      }
    }
    EXPECT_EQ(row, sheet.rows.size());
  }
}

TEST(SqliteOracle, EveryPageSizeReadsAsTheEngineDoes) {
  TempDir dir;
  struct Case {
    int pageSize;
    int rows;
  } cases[] = {{512, 20000}, {1024, 100000}, {4096, 100000}, {65536, 30000}};
  for (const auto& c : cases) {
    std::string path = dir / ("p" + std::to_string(c.pageSize) + ".db");
    sqlite3(path, "PRAGMA page_size=" + std::to_string(c.pageSize) + ";" +
                      replaced(kSchema, "%ROWS%", std::to_string(c.rows)));
    // The deleted rows left free pages behind: the file has a freelist.
    EXPECT_NE(sqlite3(path, "PRAGMA freelist_count;"), "0\n");
    compareWithEngine(path);
  }
}

}  // namespace
}  // namespace corvane::doc
