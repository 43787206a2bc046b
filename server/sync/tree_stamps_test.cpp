#include "sync/tree_stamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "git/git_test_util.h"

namespace corvane {
namespace {

using namespace testing_git;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(StampDiff, ListsEveryChangeOnceAndFoldsGitPathsIntoRefsMoved) {
  Stamps base{{"a", {1, 1}}, {"b", {1, 1}}, {".git/HEAD", {1, 1}}};
  struct {
    const char* name;
    Stamps after;
    std::vector<std::string> changed;
    bool refs;
  } cases[] = {
      {"same", base, {}, false},
      {"new time", {{"a", {2, 1}}, {"b", {1, 1}}, {".git/HEAD", {1, 1}}}, {"a"}, false},
      {"new size", {{"a", {1, 2}}, {"b", {1, 1}}, {".git/HEAD", {1, 1}}}, {"a"}, false},
      {"added and removed",
       {{"a", {1, 1}}, {"c", {1, 1}}, {".git/HEAD", {1, 1}}},
       {"b", "c"},
       false},
      {"ref moved", {{"a", {1, 1}}, {"b", {1, 1}}, {".git/HEAD", {2, 1}}}, {}, true},
      {"ref added",
       {{"a", {1, 1}}, {"b", {1, 1}}, {".git/HEAD", {1, 1}}, {".git/refs/x", {}}},
       {},
       true},
      {"everything gone", {}, {"a", "b"}, true},
  };
  for (const auto& c : cases) {
    auto d = stampDiff(base, c.after);
    EXPECT_EQ(sorted(d.changed), c.changed) << c.name;
    EXPECT_EQ(d.refsMoved, c.refs) << c.name;
  }
}

TEST(TreeStamps, FilesGitWouldSeeAndTheRefs) {
  TempDir t;
  fs::path repo = makeRepo(t.path() / "r");
  std::ofstream(repo / ".gitignore") << "*.tmp\n";
  std::ofstream(repo / "new file.txt") << "hello";
  std::ofstream(repo / "skip.tmp") << "x";
  fs::create_directories(repo / "sub");
  std::ofstream(repo / "sub" / "deep.md") << "d";
  git(repo, {"pack-refs", "--all"});
  git(repo, {"branch", "side"});
  auto s = treeStamps(repo.string());
  ASSERT_TRUE(s.ok);
  std::vector<std::string> names;
  for (const auto& [name, st] : s.stamps) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{".git/HEAD", ".git/packed-refs", ".git/refs/heads/side",
                                      ".gitignore", "a.txt", "new file.txt", "sub/deep.md"}));
  EXPECT_EQ(s.stamps["new file.txt"].size, 5);
  EXPECT_GT(s.stamps["a.txt"].mtime, 0);

  fs::remove(repo / "a.txt");  // still in the index, gone from disk: left out
  EXPECT_FALSE(treeStamps(repo.string()).stamps.count("a.txt"));
}

TEST(TreeStamps, NotOkOutsideARepository) {
  TempDir t;
  EXPECT_FALSE(treeStamps(t.str()).ok);
  EXPECT_FALSE(treeStamps((t.path() / "missing").string()).ok);
}

// An index written in the same second as its files cannot vouch for them; once refreshed a
// second later, it is newer than every file it describes, so status and diff trust its stat
// data instead of reading every file. While git seems busy, the index is left alone.
TEST(RefreshIndex, LeavesAnIndexNewerThanItsFilesUnlessGitIsBusy) {
  TempDir t;
  fs::path repo = makeRepo(t.path() / "r");
  for (int i = 0; i < 20; i++) std::ofstream(repo / ("f" + std::to_string(i))) << i;
  git(repo, {"add", "-A"});
  auto added = fs::last_write_time(repo / ".git" / "index");
  EXPECT_FALSE(refreshIndex(repo.string()));  // just written: someone may still be at work
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::ofstream(repo / ".git" / "index.lock") << "";
  EXPECT_FALSE(refreshIndex(repo.string(), std::chrono::seconds(1)));  // git is running
  fs::remove(repo / ".git" / "index.lock");
  EXPECT_TRUE(refreshIndex(repo.string(), std::chrono::seconds(1)));
  auto index = fs::last_write_time(repo / ".git" / "index");
  EXPECT_GT(index, added);
  for (int i = 0; i < 20; i++)
    EXPECT_GT(index - fs::last_write_time(repo / ("f" + std::to_string(i))),
              std::chrono::seconds(1));
  EXPECT_TRUE(refreshIndex((t.path() / "missing").string()));  // no repository: nothing to do
}

}  // namespace
}  // namespace corvane
