// The "sheets" answer of a database with ten 100,000-row tables (so the row limit cuts every
// table) against `sqlite3 -json` selecting the same first rows of each table, on the same file
// in the same run. Ours is measured end to end as the server pays for it: map the file, walk
// the tables, write the JSON text. The sqlite3 side includes starting the program, which is
// what a peer answering the same question would pay too. Runs alternate; medians are printed
// with their ratio (goal: ours / sqlite3 <= 1).
//
//   bench_sheets [database]   (default: made under the temporary folder on first run)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "doc/doc_sheet.h"
#include "doc/sqlite_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::ProcessSpec;
using corvane::runOutput;

constexpr int kTables = 10;
constexpr int kRows = 100000;
constexpr int kRuns = 15;

bool makeDatabase(const std::string& path) {
  std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;";
  for (int t = 0; t < kTables; ++t) {
    std::string name = "t" + std::to_string(t);
    sql += "CREATE TABLE " + name +
           "(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, note TEXT, data BLOB);"
           "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " +
           std::to_string(kRows) + ") INSERT INTO " + name +
           " SELECT i, 'item ' || i, i % 977, i * 0.25 + 0.1, "
           "CASE WHEN i % 5 = 0 THEN NULL ELSE printf('note %d with some words', i) END, "
           "randomblob(i % 16) FROM r;";
  }
  sql += "COMMIT;";
  ProcessSpec spec;
  spec.argv = {"sqlite3", "-batch", path};
  spec.input = sql;
  return runOutput(spec).has_value();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::string path =
      argc > 1 ? argv[1]
               : (std::filesystem::temp_directory_path() / "corvane-bench-sheets.db").string();
  if (!std::filesystem::exists(path)) {
    std::printf("making %s ...\n", path.c_str());
    if (!makeDatabase(path)) {
      std::fprintf(stderr, "could not make the database with sqlite3\n");
      return 1;
    }
  }
  std::string query;
  for (int t = 0; t < kTables; ++t) {
    query += "SELECT * FROM t" + std::to_string(t) + " ORDER BY rowid LIMIT " +
             std::to_string(corvane::doc::kSheetRowLimit) + ";";
  }
  ProcessSpec peer;
  peer.argv = {"sqlite3", "-json", "-readonly", path, query};

  std::vector<double> ours, theirs;
  size_t ourBytes = 0, theirBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = Clock::now();
    auto sheets = corvane::doc::sqliteSheetsAt(path);
    std::string json = sheets ? corvane::doc::sheetsJSON(*sheets) : std::string();
    auto t1 = Clock::now();
    auto out = runOutput(peer);
    auto t2 = Clock::now();
    if (!sheets || !out) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    ours.push_back(ms(t1 - t0));
    theirs.push_back(ms(t2 - t1));
    ourBytes = json.size();
    theirBytes = out->size();
  }
  double a = median(ours), b = median(theirs);
  std::printf("database: %s (%d tables x %d rows, first %zu rows of each)\n", path.c_str(), kTables,
              kRows, corvane::doc::kSheetRowLimit);
  std::printf("ours (map, walk, JSON):  %8.2f ms median of %d, %zu bytes\n", a, kRuns, ourBytes);
  std::printf("sqlite3 -json:           %8.2f ms median of %d, %zu bytes\n", b, kRuns, theirBytes);
  std::printf("ratio ours / sqlite3:    %8.2f (goal <= 1)\n", a / b);
  return 0;
}
