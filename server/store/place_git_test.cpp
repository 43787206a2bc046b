/*
 * Builds a real git working copy in a temporary folder to test what diskStore::self reports, how
 * addressAt parses remote URLs, how upstreamURL picks its remote, and how head switches branches.
 * Other tests install account hooks to check owner and role for plain folders. The fixture sets
 * CORVANE_CLOUD so that settings::cloudBase() gives a known prefix. hooks_ records the cloud
 * requests made while a test runs.
 */
#include "store/place_git.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "store/disk_store.h"
#include "store/store_test_util.h"

namespace corvane {
namespace {

using namespace store_testing;

// A working copy whose "corvane" remote points at the cloud service, with a local branch, a
// remote-only branch, and branch names that are not valid place name parts.
class PlaceGitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANE_CLOUD", "https://cloud.test", 1);
    place_ = tmp_ / "work";
    fs::create_directories(place_);
    git(place_, {"init", "-q", "-b", "main"});
    writeFile(place_ + "/a.md", "a");
    git(place_, {"add", "a.md"});
    git(place_, {"commit", "-q", "-m", "first"});
    git(place_, {"branch", "draft"});
    // "x@y" and "feature/x" are expected to be missing from the branch rows, since they are not
    // valid name parts.
    git(place_, {"branch", "x@y"});
    git(place_, {"branch", "feature/x"});
    git(place_, {"remote", "add", "corvane", settings::cloudBase() + "/owner/name.git"});
    git(place_, {"config", "corvane.id", "0a1b2c3d-0000-4000-8000-000000000001"});
    std::string head = git(place_, {"rev-parse", "HEAD"});
    // Git's output ends in a newline; the first 40 characters are the full SHA-1 commit id.
    head.resize(40);
    // Remote-tracking refs are made locally without any server: "main" also exists as a local
    // branch, while "remote-only" and "trunk" exist only here.
    for (const char* b : {"main", "remote-only", "trunk"})
      git(place_, {"update-ref", std::string("refs/remotes/corvane/") + b, head});
    // Makes "trunk" the cloud's default branch, so it should lead the branch rows.
    git(place_, {"symbolic-ref", "refs/remotes/corvane/HEAD", "refs/remotes/corvane/trunk"});
  }
  void TearDown() override { ::unsetenv("CORVANE_CLOUD"); }

  TempDir tmp_;
  std::string place_;
  RecordingHooks hooks_;
};

TEST_F(PlaceGitTest, SelfOfAWorkingCopyWithACloudRemote) {
  diskStore st(place_, "k");
  corvane::self s = st.self("");
  EXPECT_EQ(s.key, "owner/name@main");
  EXPECT_EQ(s.owner, "owner");
  EXPECT_EQ(s.name, "name");
  EXPECT_EQ(s.branch, "main");
  EXPECT_EQ(s.disk, place_);
  EXPECT_EQ(s.id, "0a1b2c3d-0000-4000-8000-000000000001");
  EXPECT_EQ(s.role, "own");
  EXPECT_EQ(s.home, "");  // main tracks nothing and there is no origin
  // The cloud's default branch first, then local, then remote-only; invalid names left out.
  EXPECT_EQ(namesOf(s.branches),
            (std::vector<std::string>{"trunk", "draft", "main", "remote-only"}));
  ASSERT_FALSE(s.branches.empty());
  EXPECT_EQ(s.branches[0].key, "owner/name@trunk");
  EXPECT_FALSE(s.account);
}

TEST_F(PlaceGitTest, AddressAtTable) {
  struct Case {
    std::string url;
    std::string owner, name;
  } cases[] = {
      {settings::cloudBase() + "/ann/notes.git", "ann", "notes"},
      {settings::cloudBase() + "/ann/notes", "ann", "notes"},
      {settings::cloudBase() + "/ann/deep/er", "ann", "deep/er"},
      {settings::cloudBase() + "/ann/", "", "work"},  // no name: the folder's own
      {settings::cloudBase() + "x/ann/notes", "", "work"},
      {"https://elsewhere.test/ann/notes.git", "", "work"},
  };
  for (const auto& c : cases) {
    git(place_, {"remote", "set-url", "corvane", c.url});
    PlaceAddress a = addressAt(place_);
    EXPECT_EQ(a.owner, c.owner) << c.url;
    EXPECT_EQ(a.name, c.name) << c.url;
  }
}

TEST_F(PlaceGitTest, UpstreamURLFollowsTheTrackedRemote) {
  git(place_, {"remote", "add", "origin", "https://origin.test/x.git"});
  // With no tracked branch, the upstream is empty and origin's URL is used.
  EXPECT_EQ(upstreamURL(place_), "https://origin.test/x.git");  // tracks nothing: origin
  git(place_, {"branch", "--set-upstream-to", "corvane/main"});
  // Once main tracks corvane/main, the remote read from "corvane/main" is corvane.
  EXPECT_EQ(upstreamURL(place_), settings::cloudBase() + "/owner/name.git");
}

TEST_F(PlaceGitTest, HeadSwitchesBranchesAndTellsTheCloud) {
  diskStore st(place_, "k");
  ASSERT_TRUE(st.head("draft"));
  EXPECT_EQ(git(place_, {"rev-parse", "--abbrev-ref", "HEAD"}), "draft\n");
  // There is no local "remote-only", so a new local branch is created that tracks the cloud's.
  ASSERT_TRUE(st.head("remote-only"));  // made from the cloud's branch, tracking it
  EXPECT_EQ(git(place_, {"rev-parse", "--abbrev-ref", "@{u}"}), "corvane/remote-only\n");
  EXPECT_EQ(hooks_.cloud,
            (std::vector<std::string>{"PUT .plim/branch draft", "PUT .plim/branch remote-only"}));
  // "nowhere" exists on no side, "--orphan=evil" and "-b" start with "-", and "" is empty; each is
  // refused with errNoSuchPath.
  for (const char* bad : {"nowhere", "--orphan=evil", "-b", ""}) {
    auto s = st.head(bad);
    ASSERT_FALSE(s) << bad;
    EXPECT_TRUE(isNoSuchPath(s.error())) << bad;
  }
  EXPECT_EQ(git(place_, {"rev-parse", "--abbrev-ref", "HEAD"}), "remote-only\n");
  EXPECT_EQ(hooks_.cloud.size(), 2u);  // failures tell nobody
  // The folder does not exist, so checkout fails while resolving its path.
  EXPECT_FALSE(checkout(tmp_ / "missing", "main"));
}

TEST(PlaceGit, SelfOfAPlainFolder) {
  TempDir tmp;
  std::string folder = tmp / "notes";
  fs::create_directories(folder);
  diskStore st(folder, "k");
  corvane::self s = st.self("");
  EXPECT_EQ(s.key, "notes");
  EXPECT_EQ(s.name, "notes");
  EXPECT_EQ(s.owner, "");
  // With default hooks, no account holds the folder, so the role is "own".
  EXPECT_EQ(s.role, "own");
  EXPECT_EQ(s.branch, "");
  EXPECT_TRUE(s.branches.empty());
  EXPECT_EQ(s.disk, folder);
}

TEST(PlaceGit, AccountFoldersNameOwnerAndRole) {
  TempDir tmp;
  std::string folder = tmp / "notes";
  fs::create_directories(folder);
  StoreHooks h;
  h.houseHolding = [&](const std::string& f) -> std::optional<std::string> {
    return f == folder ? std::optional<std::string>("studio") : std::nullopt;
  };
  h.roleInHouse = [&](const std::string& f) -> std::optional<std::string> {
    return f == folder ? std::optional<std::string>("view") : std::nullopt;
  };
  // The hooks are global, so they are reset to the defaults right after use; the last check shows
  // that the reset took effect.
  setStoreHooks(h);
  corvane::self s = diskStore(folder, "k").self("");
  setStoreHooks({});
  // Outside a repository there is no branch, so the key is just "owner/name" with no "@".
  EXPECT_EQ(s.key, "studio/notes");  // no branch outside a repository
  EXPECT_EQ(s.owner, "studio");
  EXPECT_EQ(s.role, "view");
  EXPECT_EQ(roleOnDisk(folder), "own");  // defaults again
}

}  // namespace
}  // namespace corvane
