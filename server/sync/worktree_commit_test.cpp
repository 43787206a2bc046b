/*
 * Tests subjectLine, sealSubject and worktreeCommit against real git repositories built in a
 * temporary directory. The Worktree fixture adds a commit of b.txt on top of what makeRepo
 * creates. Each test changes files, then reads the outcome back through git log, rev-list, the
 * staged diff, or the event log of the test's key.
 */
#include "sync/worktree_commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/settings.h"
#include "git/git_test_util.h"
#include "live/events.h"
#include "store/disk_store.h"
#include "sync/sync_hooks.h"

namespace corvane {
namespace {

using namespace testing_git;

// Drops only trailing newlines, so output compares to plain strings while inner newlines stay, as
// in "a.txt\nb.txt" below.
std::string said(const fs::path& repo, std::vector<std::string> args) {
  std::string out = git(repo, std::move(args));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(SubjectLine, FirstLineTrimmedAndCutToSeventyTwoCharacters) {
  std::string e = "\xC3\xA9";  // é, two bytes
  struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"  Fix the title \n\nLonger body", "Fix the title"},
      {"\n second line only", ""},
      {std::string(80, 'x'), std::string(72, 'x')},
      {[&] {
         // 80 copies of the two-byte é become 72 copies (144 bytes), which shows the cut counts
         // code points, not bytes.
         std::string s;
         for (int i = 0; i < 80; ++i) s += e;
         return s;
       }(),
       [&] {
         std::string s;
         for (int i = 0; i < 72; ++i) s += e;
         return s;
       }()},
      {"\tTabs\t\r\nrest", "Tabs"},
  };
  for (const auto& c : cases) EXPECT_EQ(subjectLine(c.in), c.want) << c.in;
}

class Worktree : public ::testing::Test {
 protected:
  // Commits b.txt as a second tracked file, so tests can remove or rename it.
  void SetUp() override {
    repo_ = makeRepo(t_.path() / "r");
    std::ofstream(repo_ / "b.txt") << "b\n";
    git(repo_, {"add", "b.txt"});
    git(repo_, {"commit", "-q", "-m", "second"});
  }
  // Stages with "add -A" as worktreeCommit does, then names the index without committing it.
  std::string seal(const std::vector<std::function<void(const fs::path&)>>& acts) {
    for (const auto& a : acts) a(repo_);
    git(repo_, {"add", "-A"});
    return sealSubject(repo_.string());
  }
  std::string lastSubject() { return said(repo_, {"log", "-1", "--format=%s"}); }
  // Lets a test prove that no commit was made by comparing counts before and after.
  int commits() { return std::stoi(said(repo_, {"rev-list", "--count", "HEAD"})); }

  TempDir t_;
  fs::path repo_;
};

TEST_F(Worktree, SealSubjectNamesWhatIsStaged) {
  auto edit = [](std::string p) {
    return [p](const fs::path& r) { std::ofstream(r / p) << "changed\n"; };
  };
  auto remove = [](std::string p) { return [p](const fs::path& r) { fs::remove(r / p); }; };
  struct {
    const char* name;
    std::vector<std::function<void(const fs::path&)>> acts;
    std::string want;
  } cases[] = {
      {"nothing", {}, ""},
      {"one edit", {edit("a.txt")}, "Edit a.txt"},
      {"one new file with unusual name",
       {edit("caf\xC3\xA9 \"x\".md")},
       "Edit caf\xC3\xA9 \"x\".md"},
      {"one removal", {remove("a.txt")}, "Remove a.txt"},
      {"two removals", {remove("a.txt"), remove("b.txt")}, "Remove 2 files"},
      {"two edits and a removal", {edit("a.txt"), edit("n.txt"), remove("b.txt")}, "Edit 3 files"},
      {"rename counts under the new path",
       {[](const fs::path& r) { fs::rename(r / "b.txt", r / "moved.txt"); }},
       "Edit moved.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seal(c.acts), c.want) << c.name;
    // Returns to the fixture's commit between cases; clean also deletes untracked new files such
    // as n.txt, so no case sees another's changes.
    git(repo_, {"reset", "-q", "--hard"});
    git(repo_, {"clean", "-qfd"});
  }
}

TEST_F(Worktree, CommitsWithSubjectAndAuthorAndTellsTheStream) {
  std::string key = "worktree-commit-1";
  std::ofstream(repo_ / "notes.md") << "n\n";
  // With no subject and no author, the subject comes from sealSubject, and the expected identity
  // is the repository's own git identity, not a name@domain pair.
  EXPECT_TRUE(worktreeCommit(key, repo_.string(), "", ""));
  EXPECT_EQ(lastSubject(), "Edit notes.md");
  EXPECT_EQ(said(repo_, {"log", "-1", "--format=%an <%ae>"}), "Test <test@example.com>");

  std::ofstream(repo_ / "notes.md") << "m\n";
  // Everything after the first line of the subject is dropped.
  EXPECT_TRUE(worktreeCommit(key, repo_.string(), "ann", "Tidy notes\nwith details"));
  EXPECT_EQ(lastSubject(), "Tidy notes");
  std::string mail = "ann@" + settings::commitDomain();
  EXPECT_EQ(said(repo_, {"log", "-1", "--format=%an <%ae> %cn <%ce>"}),
            "ann <" + mail + "> ann <" + mail + ">");

  std::vector<std::string> types;
  // Reads every event of the key from the start; two commits give push then tree twice, each tree
  // listing only notes.md.
  for (const auto& e : logSince(key, 0).events) {
    auto j = nlohmann::json::parse(e.msg);
    types.push_back(j["type"]);
    if (j["type"] == "tree") {
      EXPECT_EQ(j["paths"], nlohmann::json::array({"notes.md"}));
    }
  }
  EXPECT_EQ(types, (std::vector<std::string>{"push", "tree", "push", "tree"}));

  int before = commits();
  // Nothing changed since the last commit, so the call succeeds and the count stays the same.
  EXPECT_TRUE(worktreeCommit(key, repo_.string(), "", ""));  // nothing to save
  EXPECT_EQ(commits(), before);
}

TEST_F(Worktree, AuthorDefaultsToTheStoreOwner) {
  // Swaps in a store whose self reports the owner "olga"; the default hooks are restored right
  // after the commit, so later tests do not see this store.
  SyncHooks h;
  struct Owned : diskStore {
    using diskStore::diskStore;
    corvane::self self(const std::string& path) override {
      auto s = diskStore::self(path);
      s.owner = "olga";
      return s;
    }
  };
  h.storeFor = [](const std::string& root, const std::string& key) {
    return std::unique_ptr<store>(new Owned(root, key));
  };
  setSyncHooks(h);
  std::ofstream(repo_ / "a.txt") << "x\n";
  EXPECT_TRUE(worktreeCommit("worktree-commit-2", repo_.string(), "", ""));
  setSyncHooks({});
  EXPECT_EQ(said(repo_, {"log", "-1", "--format=%an"}), "olga");
}

TEST_F(Worktree, RemovingEveryFileStagesButDoesNotCommit) {
  int before = commits();
  fs::remove(repo_ / "a.txt");
  fs::remove(repo_ / "b.txt");
  // After "add -A", ls-files is empty, so the call succeeds without committing, and the removals
  // stay staged.
  EXPECT_TRUE(worktreeCommit("worktree-commit-3", repo_.string(), "", ""));
  EXPECT_EQ(commits(), before);
  EXPECT_EQ(said(repo_, {"diff", "--cached", "--name-only"}), "a.txt\nb.txt");
}

TEST_F(Worktree, FailedStagingIsAFailedSave) {
  // Another git holds the index: "add -A" fails and the new file stays unstaged. With nothing
  // staged the save must still fail, or the keeper would take the change for saved.
  std::ofstream(repo_ / "new.txt") << "unsaved\n";
  // The lock file makes "add -A" fail, leaving new.txt unstaged.
  std::ofstream(repo_ / ".git" / "index.lock") << "";
  int before = commits();
  EXPECT_FALSE(worktreeCommit("worktree-commit-4", repo_.string(), "", ""));
  EXPECT_EQ(commits(), before);
  fs::remove(repo_ / ".git" / "index.lock");
  // With the lock gone, the same call commits and names new.txt.
  EXPECT_TRUE(worktreeCommit("worktree-commit-4", repo_.string(), "", ""));
  EXPECT_EQ(lastSubject(), "Edit new.txt");
}

}  // namespace
}  // namespace corvane
