/*
 * Tests ConfinedDir against a temporary tree holding links that lead inside, outside, to an
 * absolute path and nowhere, beside a sibling folder that must survive every call. Each test gets
 * a fresh tree from SetUp and checks both the returned status and, through std::filesystem, what
 * actually changed on disk. The last test covers the free makeDirs on its own temporary folder.
 */
#include "base/os_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A fresh folder holding "root" (the confined tree) and "outside" (what must stay untouched).
class ConfinedDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the new folder's path.
    char tmpl[] = "/tmp/os_files_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/root";
    fs::create_directories(root_ + "/a/b");
    fs::create_directories(base_ + "/outside");
    write(base_ + "/outside/secret", "secret");
    write(root_ + "/a/b/f.txt", "hello");
    // Link targets resolve from the link's own folder: "../outside" from root reaches the sibling,
    // "../../a/b/f.txt" from root/a/b climbs to root and back down.
    fs::create_symlink("../outside", root_ + "/out");          // leaves the root
    fs::create_symlink("/etc", root_ + "/abs");                // absolute
    fs::create_symlink("a/b", root_ + "/in");                  // stays inside
    fs::create_symlink("../../a/b/f.txt", root_ + "/a/b/up");  // up and back in
    fs::create_symlink("missing", root_ + "/dangling");        // leads nowhere
    auto d = ConfinedDir::open(root_);
    ASSERT_TRUE(d) << d.error().message;
    // Held in an optional because a ConfinedDir is only obtained through open.
    dir_.emplace(std::move(*d));
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string base_, root_;
  std::optional<ConfinedDir> dir_;
};

// "" and "." open the root folder itself; "dangling" fails because its target is missing, not
// through confinement.
TEST_F(ConfinedDirTest, OpensOnlyInsideTheRoot) {
  struct Case {
    const char* rel;
    bool ok;
  } cases[] = {
      {"a/b/f.txt", true},
      {"", true},
      {".", true},
      {"a/../a/b/f.txt", true},  // ".." that stays inside
      {"in/f.txt", true},        // a link that stays inside
      {"a/b/up", true},          // a link that climbs but lands inside
      {"..", false},
      {"../outside/secret", false},
      {"a/../../outside/secret", false},
      {"/etc/passwd", false},
      {"out/secret", false},  // a relative link that leaves
      {"abs/passwd", false},  // an absolute link
      {"dangling", false},
  };
  for (const auto& c : cases) {
    auto f = dir_->openFile(c.rel, O_RDONLY);
    EXPECT_EQ(bool(f), c.ok) << c.rel;
  }
  // The refusal must come as EXDEV from the kernel, not as not-found.
  EXPECT_EQ(dir_->openFile("out/secret", O_RDONLY).error().sysErr, EXDEV);
  EXPECT_EQ(dir_->openFile("a/b/up", O_RDONLY)->readAll().value(), "hello");
}

TEST_F(ConfinedDirTest, StatFollowsOnlyWhenAsked) {
  auto link = dir_->stat("in", false);
  ASSERT_TRUE(link);
  EXPECT_TRUE(S_ISLNK(link->st_mode));
  auto target = dir_->stat("in", true);
  ASSERT_TRUE(target);
  EXPECT_TRUE(S_ISDIR(target->st_mode));
  // Followed, "out" resolves outside the root, while the link itself sits inside.
  EXPECT_FALSE(dir_->stat("out", true));
  EXPECT_TRUE(dir_->stat("out", false));  // the link itself is inside
  EXPECT_FALSE(dir_->stat("dangling", true));
}

TEST_F(ConfinedDirTest, MakeDirsCreatesInsideAndRefusesEscapes) {
  ASSERT_TRUE(dir_->makeDirs("x/y/z"));
  EXPECT_TRUE(fs::is_directory(root_ + "/x/y/z"));
  ASSERT_TRUE(dir_->makeDirs("in/new"));  // through a link that stays inside
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/new"));
  EXPECT_TRUE(dir_->makeDirs("x/y"));  // existing: fine
  EXPECT_FALSE(dir_->makeDirs("out/evil"));
  EXPECT_FALSE(dir_->makeDirs("../evil"));
  // An absolute path is refused instead of being read relative to the root.
  EXPECT_EQ(dir_->makeDirs("/abs/evil").error().sysErr, EXDEV);  // not read as "abs/evil"
  EXPECT_FALSE(fs::exists(root_ + "/abs/evil"));
  EXPECT_FALSE(dir_->makeDirs("a/b/f.txt/sub"));  // a file in the way
  EXPECT_FALSE(fs::exists(base_ + "/outside/evil"));
  EXPECT_FALSE(fs::exists(base_ + "/evil"));
}

TEST_F(ConfinedDirTest, ListDescribesEntriesThemselves) {
  auto rows = dir_->list("");
  ASSERT_TRUE(rows);
  std::set<std::string> names;
  for (const auto& e : *rows) {
    names.insert(e.name);
    if (e.name == "in") {
      EXPECT_TRUE(S_ISLNK(e.st.st_mode));
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "out", "abs", "in", "dangling"}));
  EXPECT_FALSE(dir_->list("out"));
  EXPECT_FALSE(dir_->list("a/b/f.txt"));
}

TEST_F(ConfinedDirTest, RemoveAllNeverFollowsLinks) {
  // A link inside the tree pointing outside: removeAll must unlink it, not empty what it names.
  fs::create_symlink("../../outside", root_ + "/a/b/leak");
  ASSERT_TRUE(dir_->removeAll("a"));
  EXPECT_FALSE(fs::exists(root_ + "/a"));
  EXPECT_EQ(slurp(base_ + "/outside/secret"), "secret");
  ASSERT_TRUE(dir_->removeAll("out"));  // removes the link, not what it names
  EXPECT_TRUE(fs::exists(base_ + "/outside/secret"));
  EXPECT_EQ(dir_->removeAll("nothing").error().sysErr, ENOENT);
  // These all fail in openParent, whose last segment is empty or "..".
  EXPECT_FALSE(dir_->removeAll(""));    // never the root itself
  EXPECT_FALSE(dir_->removeAll(".."));  // nor above it
  EXPECT_FALSE(dir_->removeAll("in/.."));
  EXPECT_TRUE(fs::exists(root_));
}

TEST_F(ConfinedDirTest, RenameStaysInside) {
  ASSERT_TRUE(dir_->rename("a/b/f.txt", "g.txt"));
  EXPECT_EQ(slurp(root_ + "/g.txt"), "hello");
  EXPECT_FALSE(dir_->rename("g.txt", "out/g.txt"));
  EXPECT_FALSE(dir_->rename("../outside/secret", "stolen"));
  EXPECT_EQ(dir_->rename("/g.txt", "h.txt").error().sysErr, EXDEV);
  EXPECT_EQ(dir_->removeAll("/g.txt").error().sysErr, EXDEV);
  // The kernel refuses moving a folder into its own subtree.
  EXPECT_FALSE(dir_->rename("a", "a/b/a"));  // a folder into itself
  EXPECT_TRUE(fs::exists(root_ + "/g.txt"));
  EXPECT_TRUE(fs::exists(base_ + "/outside/secret"));
}

TEST(MakeDirs, CreatesParentsWithMode) {
  char tmpl[] = "/tmp/os_files_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string base = tmpl;
  ASSERT_TRUE(makeDirs(base + "/p/q/r", 0700));
  EXPECT_TRUE(fs::is_directory(base + "/p/q/r"));
  EXPECT_TRUE(makeDirs(base + "/p/q"));
  std::ofstream(base + "/file") << "x";
  // stat on "file/sub" fails, the recursion finds "file" as a non-folder and returns ENOTDIR.
  EXPECT_FALSE(makeDirs(base + "/file/sub"));
  // This test has no fixture, so it removes its folder itself.
  fs::remove_all(base);
}

}  // namespace
}  // namespace corvane
