/*
 * Checks the git helpers against real git found on PATH: locating and remembering the git binary,
 * running with extra environment entries or inside a folder, and the small queries for staged
 * changes, upstream names and remotes. Every test runs under PrivateHome, so new repositories
 * start on "main" with a fixed committer whatever the user's own configuration says. Repositories
 * are built with TempDir and makeRepo. A test that changes the remembered git path with setGitPath
 * resets it to "" before it ends, so later tests go back to looking git up.
 */
#include "git/git.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "git/git_test_util.h"

namespace corvane {
namespace {

using namespace testing_git;

// Registering the environment at static initialisation makes gtest run PrivateHome::SetUp before
// the first test, so every repository below reads only the private .gitconfig.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

TEST(Git, FindsAndRemembersGit) {
  // An empty result means no git was found, which makes every later expectation meaningless, hence
  // the ASSERT.
  std::string onPath = lookIn(std::getenv("PATH"), "git");
  ASSERT_FALSE(onPath.empty()) << "the tests need git on PATH";
  EXPECT_EQ(localGit(), onPath);

  // While no path is known every run looks again, and keeps what it found.
  setGitPath("");
  auto version = gitEnv({}, {"--version"});
  ASSERT_TRUE(version) << version.error().message;
  // rfind with position 0 can only match at the start, so this is a prefix check on git's version
  // line.
  EXPECT_EQ(version->rfind("git version ", 0), 0u);
  EXPECT_EQ(gitPath(), onPath);

  // A remembered path is not second-guessed: a wrong one fails every run.
  setGitPath("/nonexistent/git");
  EXPECT_FALSE(gitEnv({}, {"--version"}));
  // The second member of gitAtEnv's pair is its success flag; the first is the output text.
  EXPECT_FALSE(gitAtEnv({}, "/", {"--version"}).second);
  setGitPath("");
}

TEST(Git, EnvRunsAndReportsFailure) {
  TempDir dir;
  // GIT_DIR points at a folder that does not exist, so git itself fails, and its complaint on
  // standard error is expected to reach the error message.
  auto ok = gitEnv({"GIT_DIR=" + dir.str() + "/none"}, {"rev-parse", "--git-dir"});
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().code, Errc::kFailed);
  EXPECT_NE(ok.error().message.find("not a git repository"), std::string::npos)
      << ok.error().message;

  // Extra entries override the inherited environment.
  makeRepo(dir.path() / "r");
  auto dirOut = gitEnv({"GIT_DIR=" + dir.str() + "/r/.git"}, {"rev-parse", "--git-dir"});
  ASSERT_TRUE(dirOut) << dirOut.error().message;
  // Unlike gitAtEnv and gitSay below, gitEnv keeps git's trailing line feed.
  EXPECT_EQ(*dirOut, dir.str() + "/r/.git\n");  // bytes as git printed them
}

TEST(Git, AtEnvOnRepositoryAndElsewhere) {
  TempDir dir;
  // The temporary folder is not yet a repository, so git fails.
  auto [text, ok] = gitAtEnv({}, dir.str(), {"rev-parse", "--abbrev-ref", "HEAD"});
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "");  // git complains on standard error only

  // Output of a failed run still comes back.
  auto [listed, listedOk] = gitAtEnv({}, dir.str(), {"ls-files", "--error-unmatch", "x"});
  EXPECT_FALSE(listedOk);

  makeRepo(dir.path());
  auto [branch, branchOk] = gitAtEnv({}, dir.str(), {"rev-parse", "--abbrev-ref", "HEAD"});
  EXPECT_TRUE(branchOk);
  // The text comes back without the trailing line feed that gitEnv keeps.
  EXPECT_EQ(branch, "main");
  EXPECT_EQ(gitSay(dir.str(), {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
  // gitSay turns a failed run into an empty string.
  EXPECT_EQ(gitSay(dir.str(), {"rev-parse", "no-such-ref"}), "");
}

TEST(Git, FailedRunKeepsItsOutput) {
  TempDir dir;
  makeRepo(dir.path());
  // "diff --exit-code" prints the difference and exits with 1.
  std::ofstream(dir.path() / "a.txt") << "changed\n";
  auto [text, ok] = gitAtEnv({}, dir.str(), {"diff", "--exit-code", "--name-only"});
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "a.txt");
}

TEST(Git, HasStaged) {
  TempDir dir;
  makeRepo(dir.path());
  EXPECT_FALSE(hasStaged(dir.str()));
  std::ofstream(dir.path() / "b.txt") << "b\n";
  EXPECT_FALSE(hasStaged(dir.str()));  // untracked is not staged
  git(dir.path(), {"add", "b.txt"});
  EXPECT_TRUE(hasStaged(dir.str()));
  // Committing empties the index again, so nothing is staged.
  git(dir.path(), {"commit", "-q", "-m", "b"});
  EXPECT_FALSE(hasStaged(dir.str()));
}

TEST(Git, UpstreamOf) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // git commands run in the repository
    bool commit;
    const char* want;
  } cases[] = {
      {"no remote", {}, true, ""},
      {"longer name only", {{"remote", "add", "corvane-x", "https://h/x.git"}}, true, ""},
      {"corvane on main", {{"remote", "add", "corvane", "https://h/x.git"}}, true, "corvane/main"},
      {"corvane on a branch",
       {{"remote", "add", "corvane", "https://h/x.git"}, {"checkout", "-q", "-b", "draft"}},
       true,
       "corvane/draft"},
      {"detached head",
       {{"remote", "add", "corvane", "https://h/x.git"}, {"checkout", "-q", "--detach"}},
       true,
       "corvane/HEAD"},
      {"no commit yet", {{"remote", "add", "corvane", "https://h/x.git"}}, false, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.commit) {
      makeRepo(dir.path());
    } else {
      // A bare init leaves HEAD without a commit, which is the "no commit yet" case.
      git(dir.path(), {"init", "-q"});
    }
    for (const auto& cmd : c.setup) git(dir.path(), cmd);
    // The case name labels any failure, since all cases share one assertion.
    EXPECT_EQ(upstreamOf(dir.str()), c.want) << c.name;
  }
  TempDir plain;
  // A folder that is not a repository answers "" as well.
  EXPECT_EQ(upstreamOf(plain.str()), "");
}

TEST(Git, SetRemoteTwiceKeepsOneRemote) {
  TempDir dir;
  makeRepo(dir.path());
  setRemote(dir.str(), "corvane", "https://cloud.example/alice/notes.git");
  setRemote(dir.str(), "corvane", "https://cloud.example/alice/renamed.git");
  // Setting the same remote twice must replace its URL rather than add a second remote.
  EXPECT_EQ(fields(git(dir.path(), {"remote"})), std::vector<std::string>{"corvane"});
  EXPECT_EQ(trim(git(dir.path(), {"remote", "get-url", "corvane"})),
            "https://cloud.example/alice/renamed.git");
}

}  // namespace
}  // namespace corvane
