#include <gtest/gtest.h>

#include <fstream>

#include "git/git.h"
#include "git/git_test_util.h"

namespace corvane {
namespace {

using namespace testing_git;

// A real repository with a place id and a cloud remote, and a linked worktree of it: the
// worktree's ".git" is a file, and its configuration lives in the common directory.
class GitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = makeRepo(dir_.path() / "place");
    git(repo_, {"config", "corvane.id", "0f8fad5b-d9cb-469f-a165-70867728950e"});
    git(repo_, {"remote", "add", "corvane", "https://cloud.example/alice/place.git"});
    worktree_ = dir_.path() / "wt";
    git(repo_, {"worktree", "add", "-q", "-b", "draft", worktree_.string()});
  }

  TempDir dir_;
  fs::path repo_, worktree_;
};

TEST_F(GitFiles, DirsOfRepositoryAndWorktree) {
  EXPECT_EQ(gitDirOf(repo_.string()), (repo_ / ".git").string());
  EXPECT_EQ(gitHome(repo_.string()), (repo_ / ".git").string());
  EXPECT_EQ(gitDirOf(worktree_.string()), (repo_ / ".git" / "worktrees" / "wt").string());
  EXPECT_EQ(gitHome(worktree_.string()), (repo_ / ".git").string());
}

TEST_F(GitFiles, ConfOfRepositoryAndWorktree) {
  for (const fs::path& at : {repo_, worktree_}) {
    EXPECT_EQ(gitConf(at.string(), "corvane", "id"), "0f8fad5b-d9cb-469f-a165-70867728950e") << at;
    EXPECT_EQ(gitConf(at.string(), "remote \"corvane\"", "url"),
              "https://cloud.example/alice/place.git")
        << at;
    EXPECT_EQ(gitConf(at.string(), "corvane", "missing"), "") << at;
  }
  EXPECT_EQ(gitConf(dir_.str(), "corvane", "id"), "");
}

TEST_F(GitFiles, Head) {
  EXPECT_EQ(gitHead(repo_.string()), "main");
  EXPECT_EQ(gitHead(worktree_.string()), "draft");
  git(repo_, {"checkout", "-q", "--detach"});
  EXPECT_EQ(gitHead(repo_.string()), "HEAD");
  EXPECT_EQ(gitHead(dir_.str()), "");
}

// The small configuration reader on hand-written files: what it matches and what it does not.
TEST(GitConf, Reader) {
  TempDir dir;
  fs::create_directories(dir.path() / ".git");
  std::ofstream(dir.path() / ".git" / "config") << "[core]\n"
                                                   "\tbare = false\n"
                                                   "[ corvane ]\n"
                                                   "  id=first \n"
                                                   "\tid = second\n"
                                                   "\tname = \"quoted\"\n"
                                                   "\tkey = a=b\n"
                                                   "[remote    \"corvane\"]\n"
                                                   "\turl = https://h/x.git\n"
                                                   "[Corvane]\n"
                                                   "\tother = upper\n";
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"corvane", "id", "first"},         // first match wins, blanks trimmed
      {"corvane", "name", "\"quoted\""},  // quotes stay
      {"corvane", "key", "a=b"},          // split at the first "="
      {"remote \"corvane\"", "url", "https://h/x.git"},
      {"corvane", "other", ""},  // sections are case-sensitive
      {"Corvane", "other", "upper"},
      {"corvane", "ID", ""},  // so are keys
      {"core", "id", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gitConf(dir.str(), c.section, c.key), c.want) << c.section << "." << c.key;
}

TEST(GitDirOf, GitFileForms) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;  // of the ".git" file
    std::string want;
  } cases[] = {
      {"absolute", "gitdir: /elsewhere/repo.git\n", "/elsewhere/repo.git"},
      {"relative", "gitdir: ../main/.git/worktrees/x\n", dir.str() + "/main/.git/worktrees/x"},
      {"not a pointer", "something else\n", dir.str() + "/w/.git"},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir.path() / "w");
    std::ofstream(dir.path() / "w" / ".git") << c.content;
    EXPECT_EQ(gitDirOf((dir.path() / "w").string()), c.want) << c.name;
  }
  // A worktree's commondir may name the common directory absolutely or relatively.
  fs::create_directories(dir.path() / "gd");
  std::ofstream(dir.path() / "w" / ".git") << "gitdir: " << (dir.path() / "gd").string() << "\n";
  std::ofstream(dir.path() / "gd" / "commondir") << "/common/.git\n";
  EXPECT_EQ(gitHome((dir.path() / "w").string()), "/common/.git");
  std::ofstream(dir.path() / "gd" / "commondir") << "../main/.git\n";
  EXPECT_EQ(gitHome((dir.path() / "w").string()), dir.str() + "/main/.git");

  // No ".git" at all still names where it would be.
  EXPECT_EQ(gitDirOf((dir.path() / "none").string()), dir.str() + "/none/.git");
}

}  // namespace
}  // namespace corvane
