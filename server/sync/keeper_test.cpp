// Keepers of real repositories on the real clock: changes made by other processes, not through
// the server, reach the place's event stream.
#include "sync/keeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/process.h"
#include "git/git_test_util.h"
#include "live/subscribers.h"
#include "sync/roots.h"

namespace corvane {
namespace {

using namespace testing_git;
using namespace std::chrono_literals;

// Generous: an unwatched folder is polled every 5 seconds, and the machine may be busy.
constexpr auto kPatience = 30s;

// Runs a shell command in `dir` as a process of its own.
void outside(const fs::path& dir, const std::string& script) {
  ProcessSpec spec;
  spec.argv = {"sh", "-c", script};
  spec.dir = dir.string();
  auto r = runOutput(spec);
  ASSERT_TRUE(r) << script << ": " << r.error().message;
}

class KeeperOnDisk : public ::testing::Test {
 protected:
  void start(bool belongs) {
    static int n = 0;
    key_ = "keeper-disk-" + std::to_string(++n);
    repo_ = makeRepo(t_.path() / "place");
    if (belongs) git(repo_, {"remote", "add", "corvane", "https://example.invalid/o/place.git"});
    setRoot(key_, repo_.string());
    queue_ = subscribe(key_, sub{"you", ""});
    keeper_ = attend(key_);
    ASSERT_TRUE(keeper_);
    ASSERT_TRUE(keeper_->started.waitFor(kPatience));
    if (belongs) {
      for (auto end = std::chrono::steady_clock::now() + kPatience;
           !watched(key_) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(watched(key_));
    }
  }
  void TearDown() override {
    if (queue_) unsubscribe(key_, queue_, "");
    dropRoot(key_);
  }
  // The next event of `type` on the stream, skipping others; null when none came in time.
  nlohmann::json next(const std::string& type) {
    for (auto end = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < end;) {
      auto msg = queue_->pop(500ms);
      if (!msg) continue;
      auto j = nlohmann::json::parse(*msg, nullptr, false);
      if (j.is_object() && j.value("type", "") == type) return j;
    }
    return nullptr;
  }

  TempDir t_;
  fs::path repo_;
  std::string key_;
  std::shared_ptr<EventQueue> queue_;
  std::shared_ptr<keeper> keeper_;
};

TEST_F(KeeperOnDisk, FilesWrittenByAnotherProcessProduceTree) {
  start(true);
  outside(repo_, "mkdir -p notes/deep && printf 'hi' > 'notes/deep/new file.txt'");
  auto e = next("tree");
  ASSERT_FALSE(e.is_null());
  EXPECT_EQ(e["paths"], nlohmann::json::array({"notes/deep/new file.txt"}));
  outside(repo_, "printf 'more' >> a.txt");
  e = next("tree");
  ASSERT_FALSE(e.is_null());
  EXPECT_EQ(e["paths"], nlohmann::json::array({"a.txt"}));
}

TEST_F(KeeperOnDisk, ThreeHundredFilesAtOnceProduceReset) {
  start(true);
  // Made beside the place and moved in with one rename, so they all appear at the same moment.
  outside(t_.path(), "mkdir batch && for i in $(seq 300); do echo $i > batch/f$i.txt; done");
  outside(t_.path(), "mv batch place/batch");
  EXPECT_FALSE(next("reset").is_null());
}

TEST_F(KeeperOnDisk, ACommitMadeOutsideProducesGit) {
  start(true);
  outside(repo_, "echo c > c.txt && git add c.txt && git commit -q -m outside");
  EXPECT_FALSE(next("git").is_null());
  // The machine server never commits a place's files itself: only that commit is new.
  EXPECT_EQ(git(repo_, {"rev-list", "--count", "HEAD"}), "2\n");
}

TEST_F(KeeperOnDisk, AForeignFolderIsPolledNotWatched) {
  start(false);
  EXPECT_TRUE(keeper_->tree->away());
  EXPECT_FALSE(watched(key_));
  outside(repo_, "printf x > polled.txt");
  auto e = next("tree");
  ASSERT_FALSE(e.is_null());
  EXPECT_EQ(e["paths"], nlohmann::json::array({"polled.txt"}));
}

TEST(Keeper, AttendAndNudgeOfKeys) {
  EXPECT_EQ(attend("keeper-unknown-key"), nullptr);  // no folder: no keeper
  nudge("keeper-unknown-key");                       // nothing to poke, nothing made
  EXPECT_EQ(heldKeeper("keeper-unknown-key"), nullptr);

  TempDir t;
  fs::path repo = makeRepo(t.path() / "r");
  setRoot("keeper-attend", repo.string());
  auto k = attend("keeper-attend", [](keeper& k) {
    k.who = "ann";
    k.subject = "Hello";
  });
  ASSERT_TRUE(k);
  EXPECT_EQ(attend("keeper-attend"), k);  // one keeper per key
  EXPECT_EQ(heldKeeper("keeper-attend"), k);
  {
    std::lock_guard lk(k->mu);
    EXPECT_EQ(k->who, "ann");
    EXPECT_EQ(k->subject, "Hello");
  }
  // Its key dropped, the keeper removes itself (an unwatched folder is scanned every 5 s).
  dropRoot("keeper-attend");
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       heldKeeper("keeper-attend") && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(heldKeeper("keeper-attend"), nullptr);
}

TEST(RepoGate, LockRepoHoldsTheGateUntilReleased) {
  auto release = lockRepo("gate-key");
  EXPECT_FALSE(repoGate("gate-key")->try_lock());
  release();
  ASSERT_TRUE(repoGate("gate-key")->try_lock());
  repoGate("gate-key")->unlock();
  lockRepo("")();  // an empty key has no gate
}

}  // namespace
}  // namespace corvane
