/*
 * Unit tests for the id and address helpers: the UUID shape and uniqueness, hex length, splitting
 * at "@", the name rules case by case, and the two file helpers run against a scratch folder made
 * per test.
 */
#include "repo/ids.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "re2/re2.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(Ids, NewRepoIDIsRandomVersion4) {
  // The third group must start with 4 and the fourth with 8, 9, a or b, matching the bits
  // newRepoID forces.
  static const RE2 kShape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string id = newRepoID();
    EXPECT_TRUE(RE2::FullMatch(id, kShape)) << id;
    seen.insert(id);
  }
  // A set collapses duplicates, so a size of 200 means no two draws repeated.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Ids, RandHex) {
  static const RE2 kHex("[0-9a-f]*");
  // n = 0 gives an empty string, which the starred pattern still matches.
  for (size_t n : {0, 1, 16, 32}) {
    std::string h = randHex(n);
    EXPECT_EQ(h.size(), 2 * n);
    EXPECT_TRUE(RE2::FullMatch(h, kHex)) << h;
  }
  EXPECT_NE(randHex(16), randHex(16));
}

TEST(Ids, BaseAndBranch) {
  struct Case {
    const char* address;
    const char* base;
    const char* branch;
  } cases[] = {
      {"notes", "notes", ""},
      {"notes@draft", "notes", "draft"},
      {"notes@draft@x", "notes", "draft@x"},
      {"notes@", "notes", ""},
      {"@draft", "", "draft"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseOf(c.address), c.base) << c.address;
    EXPECT_EQ(branchOf(c.address), c.branch) << c.address;
  }
}

TEST(Ids, ValidNames) {
  struct Case {
    std::string name;
    bool part;  // validNamePart
    bool repo;  // validRepoName
  } cases[] = {
      {"notes", true, true},
      {"notes@draft", false, true},
      {"Notes-2.v1_x", true, true},
      {"a.b", true, true},
      {"", false, false},
      {".notes", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {"a..b", false, false},
      {"..", false, false},
      {"my notes", false, false},
      {"notes@", false, false},
      {"@draft", false, false},
      {"notes@a@b", false, false},
      {"notes@.draft", false, false},
      {"notes@a/b", false, false},
      {"tab\tname", false, false},
      {"line\nfeed", false, false},
      {std::string("nul\0x", 5), false, false},
      {"caf\xc3\xa9", true, true},
  };
  // validRepoName splits at the first "@", so "notes@a@b" fails because its branch "a@b" still
  // holds "@".
  for (const auto& c : cases) {
    EXPECT_EQ(validNamePart(c.name), c.part) << "part: " << c.name;
    EXPECT_EQ(validRepoName(c.name), c.repo) << "repo: " << c.name;
  }
}

class IdsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-repo-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why pattern is then used as the folder path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(IdsFiles, ReadLines) {
  // Blank lines, spaces, a leading tab and a CRLF ending all trim away, and the last line has no
  // newline, yet the result is a, b, c.
  std::ofstream(dir_ / "members") << "\n  b \n\n\ta\r\n   \nc";
  EXPECT_EQ(readLines((dir_ / "members").string()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(readLines((dir_ / "missing").string()).empty());
  // Reading a folder gives no lines, just as a missing file does.
  EXPECT_TRUE(readLines(dir_.string()).empty());
}

TEST_F(IdsFiles, RemoveIfExists) {
  std::string file = (dir_ / "f").string();
  std::ofstream(file) << "x";
  EXPECT_TRUE(removeIfExists(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(removeIfExists(file));  // already gone

  // A failure that is not "does not exist" is reported.
  fs::create_directories(dir_ / "sub");
  // Unlinking a directory fails with an errno other than ENOENT, which must come back as an I/O
  // error.
  auto r = removeIfExists((dir_ / "sub").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, Errc::kIO);
}

}  // namespace
}  // namespace corvane
