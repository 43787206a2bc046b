/*
 * Pins down lessName with a table of cases covering case folding, leading-zero ties, digit runs
 * longer than 64 bits and prefixes. One sortRows case checks the grouping into index files, then
 * folders, then files. changeStamp is checked for unpadded hex.
 */
#include "store/listing_order.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

TEST(LessName, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"file9", "file10", true},
      {"file10", "file9", false},
      {"a", "B", true},  // case is ignored
      {"A", "a2", true},
      {"a2", "a10", true},
      {"a01", "a1", false},  // equal values compare equal either way
      {"a1", "a01", false},
      {"a007b", "a7c", true},
      {"x0", "x00", false},
      {"x00", "x0", false},
      {"v1.10", "v1.9", false},
      {"v1.9", "v1.10", true},
      {"12345678901234567890123", "12345678901234567890124", true},  // beyond 64 bits
      {"99999999999999999999", "100000000000000000000", true},
      {"abc", "abc", false},
      {"ab", "abc", true},
      {"", "a", true},
      {"a", "", false},
      {"a-b", "a_b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(lessName(c.a, c.b), c.less) << c.a << " < " << c.b;
}

treeEntry row(const char* name, bool dir = false) {
  treeEntry e;
  e.name = name;
  e.dir = dir;
  return e;
}

TEST(SortRows, IndexFilesThenFoldersThenFiles) {
  std::vector<treeEntry> rows;
  // "a2" ends up before "a02" only because it comes first here: lessName treats them as equal and
  // the sort is stable.
  for (const char* n : {"b", "A", "index.md", "a2", "a10", "a02"}) rows.push_back(row(n));
  rows.push_back(row("c", true));
  rows.push_back(row("index.d", true));  // a folder is no index file
  // Upper case still counts as an index file; "INDEX.html" sorts before "index.md" because 'h' is
  // less than 'm' after lower-casing.
  rows.push_back(row("INDEX.html"));
  sortRows(rows);
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"INDEX.html", "index.md", "c", "index.d", "A", "a2",
                                             "a02", "a10", "b"}));
}

TEST(ChangeStamp, HexWithoutLeadingZeros) {
  // The time is printed in hex as given and the size 0x1a becomes "1a"; zero prints as "0", not as
  // an empty string.
  EXPECT_EQ(changeStamp(0x17f0a1b2c3d4e5f6, 0x1a), "17f0a1b2c3d4e5f6-1a");
  EXPECT_EQ(changeStamp(0, 0), "0-0");
}

}  // namespace
}  // namespace corvane
