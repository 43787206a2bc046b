// The keeper's timing rules on a clock that moves only when told: passes are driven by hand,
// one per simulated second, so minutes of keeping run at once.
#include "sync/keeper_loop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "live/events.h"
#include "sync/roots.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class FakeClock : public KeeperClock {
 public:
  time_point now() override { return now_; }
  void sleepUntil(time_point t) override {
    slept_ = true;
    now_ = std::max(now_, t);
  }
  std::function<void()> every(std::chrono::milliseconds, std::function<void()>) override {
    return [] {};
  }
  void advance(std::chrono::milliseconds d) { now_ += d; }
  bool slept_ = false;

 private:
  time_point now_ = time_point(std::chrono::hours(1000));
};

// A folder whose stamps and saves the test controls.
class FakeKept : public kept {
 public:
  explicit FakeKept(bool away) : away_(away) {}
  bool commit(const std::string& who, const std::string& subject) override {
    ++commits;
    lastWho = who;
    lastSubject = subject;
    return saves;
  }
  TreeStamps stamps() override {
    ++scans;
    if (during) during();
    return TreeStamps{files, listable};
  }
  bool away() const override { return away_; }
  bool refreshIndex() override {
    if (gitBusy) return false;
    ++refreshes;
    return true;
  }

  Stamps files;
  bool listable = true;
  bool saves = true;
  int commits = 0;
  int scans = 0;
  int refreshes = 0;
  bool gitBusy = false;
  std::string lastWho, lastSubject;
  std::function<void()> during;  // runs while the stamps are taken

 private:
  bool away_;
};

struct Case {
  explicit Case(bool away = false, bool watchedFolder = false)
      : key("keeper-loop-" + std::to_string(next++)),
        folder("/nonexistent/keeper-loop/" + key),
        clock(std::make_shared<FakeClock>()),
        tree(std::make_shared<FakeKept>(away)) {
    setRoot(key, folder);
    if (watchedFolder) addWatched(folder);
    k = holdKeeper(key, tree);
    loop = std::make_unique<KeepLoop>(k, clock);
  }
  ~Case() {
    dropWatched(folder);
    dropRoot(key);
  }
  // One second passes and the ticker fires.
  bool tick() {
    clock->advance(1s);
    return loop->pass(Woke::kTick);
  }
  // `n` ticks; false as soon as the loop ends.
  bool ticks(int n) {
    for (int i = 0; i < n; ++i) {
      if (!tick()) return false;
    }
    return true;
  }
  bool poke() { return loop->pass(Woke::kPoke); }
  // A poke arrives during the scan of a poke: often the rest of the same write, so it is
  // answered at once. Another arrives during that scan too: a flood, and the scan of the next
  // poke waits until a second after the last.
  void expectFloodSpacing(const std::string& path) {
    tree->during = [this] { k->wake.poke(); };
    touch(path);
    ASSERT_TRUE(poke());
    k->wake.wait();
    ASSERT_TRUE(poke());
    EXPECT_FALSE(clock->slept_);
    tree->during = nullptr;
    k->wake.wait();
    ASSERT_TRUE(poke());
    EXPECT_TRUE(clock->slept_);
  }
  void touch(const std::string& path) { tree->files[path].mtime++; }
  std::vector<std::string> eventTypes() {
    std::vector<std::string> types;
    for (const auto& e : logSince(key, 0).events) {
      types.push_back(nlohmann::json::parse(e.msg)["type"].get<std::string>());
    }
    return types;
  }

  static inline int next = 0;
  std::string key, folder;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<FakeKept> tree;
  std::shared_ptr<keeper> k;
  std::unique_ptr<KeepLoop> loop;
};

TEST(KeepLoop, StartsDirtyAndSavesAfterTwoQuietSeconds) {
  Case c;
  ASSERT_TRUE(c.tick());
  EXPECT_EQ(c.tree->commits, 0);  // one second after start: not quiet yet
  ASSERT_TRUE(c.tick());
  EXPECT_EQ(c.tree->commits, 1);
  EXPECT_FALSE(c.loop->dirty());
  ASSERT_TRUE(c.ticks(10));
  EXPECT_EQ(c.tree->commits, 1);  // clean: nothing more to save
}

TEST(KeepLoop, SavesTwoSecondsAfterTheLastChangeWithWhoAndSubject) {
  Case c;
  c.ticks(3);
  c.touch("a.txt");
  {
    std::lock_guard lk(c.k->mu);
    c.k->who = "ann";
    c.k->subject = "Fix typo";
  }
  ASSERT_TRUE(c.tick());  // sees the change
  ASSERT_TRUE(c.tick());
  EXPECT_EQ(c.tree->commits, 1);  // only the start's save so far
  ASSERT_TRUE(c.tick());
  EXPECT_EQ(c.tree->commits, 2);
  EXPECT_EQ(c.tree->lastWho, "ann");
  EXPECT_EQ(c.tree->lastSubject, "Fix typo");
  std::lock_guard lk(c.k->mu);
  EXPECT_EQ(c.k->who, "");  // taken by the save
  EXPECT_EQ(c.k->subject, "");
}

TEST(KeepLoop, ChangesThatNeverStopAreSavedAtLeastEvery15Seconds) {
  Case c;
  c.ticks(3);
  int before = c.tree->commits;
  for (int i = 0; i < 60; ++i) {
    c.touch("busy.log");  // something new on every scan: never quiet
    ASSERT_TRUE(c.tick());
  }
  EXPECT_GE(c.tree->commits - before, 3);  // a minute of writing: saved at least every 15 s
  EXPECT_LE(c.tree->commits - before, 4);
}

TEST(KeepLoop, AFailedSaveStaysDirtyAndIsRetried) {
  Case c;
  c.tree->saves = false;
  c.ticks(2);
  EXPECT_EQ(c.tree->commits, 1);
  EXPECT_TRUE(c.loop->dirty());
  c.tick();
  EXPECT_EQ(c.tree->commits, 1);  // the next try waits out the quiet time again
  c.tick();
  EXPECT_EQ(c.tree->commits, 2);
  c.tree->saves = true;
  c.ticks(2);
  EXPECT_EQ(c.tree->commits, 3);
  EXPECT_FALSE(c.loop->dirty());
}

TEST(KeepLoop, ABusyRepositoryGatePostponesTheSave) {
  Case c;
  auto release = lockRepo(c.key);
  c.ticks(5);
  EXPECT_EQ(c.tree->commits, 0);
  EXPECT_TRUE(c.loop->dirty());
  release();
  c.tick();
  EXPECT_EQ(c.tree->commits, 1);
}

TEST(KeepLoop, RefreshesTheIndexAfterStartAndAfterRefsMove) {
  Case c(false, true);
  c.tick();
  EXPECT_EQ(c.tree->refreshes, 0);
  c.tick();
  EXPECT_EQ(c.tree->refreshes, 1);  // two seconds after the start
  c.touch("a.txt");
  c.poke();
  c.ticks(5);
  EXPECT_EQ(c.tree->refreshes, 1);  // file changes alone leave the index as it is
  c.touch(".git/refs/heads/main");
  c.poke();
  auto release = lockRepo(c.key);
  c.ticks(3);
  EXPECT_EQ(c.tree->refreshes, 1);  // due, but a repository operation holds the key
  release();
  c.tree->gitBusy = true;
  c.ticks(2);
  EXPECT_EQ(c.tree->refreshes, 1);  // and while someone's git works on the index
  c.tree->gitBusy = false;
  c.tick();
  EXPECT_EQ(c.tree->refreshes, 2);
  c.ticks(5);
  EXPECT_EQ(c.tree->refreshes, 2);
}

TEST(KeepLoop, HowOftenACleanFolderIsScanned) {
  {
    Case watchedCase(false, true);
    watchedCase.ticks(3);  // saved, clean
    int scans = watchedCase.tree->scans;
    watchedCase.ticks(170);
    EXPECT_EQ(watchedCase.tree->scans, scans);  // a clean watched folder waits for 3 minutes
    watchedCase.ticks(10);
    EXPECT_EQ(watchedCase.tree->scans, scans + 1);
  }
  {
    Case polled(false, false);
    polled.ticks(5);  // saved 2 s after start, clean since
    int scans = polled.tree->scans;
    polled.ticks(50);
    EXPECT_EQ(polled.tree->scans - scans, 10);  // every 5th tick
    polled.touch("x");
    // The change is found on the next 5th tick; for 2 seconds after, every tick scans.
    int at = polled.tree->scans;
    polled.ticks(5);
    EXPECT_GE(polled.tree->scans - at, 3);
  }
}

TEST(KeepLoop, PokesMakeItDirtyAndFloodsAreSpacedBySeconds) {
  Case c;
  c.ticks(3);
  ASSERT_FALSE(c.loop->dirty());
  ASSERT_TRUE(c.k->wake.poke());
  EXPECT_FALSE(c.k->wake.poke());  // one pending poke at most
  c.k->wake.wait();
  ASSERT_TRUE(c.poke());
  EXPECT_TRUE(c.loop->dirty());
  EXPECT_FALSE(c.clock->slept_);
  c.expectFloodSpacing("a");
}

TEST(KeepLoop, APokeForChangesTheScanAlreadySawIsNotABacklog) {
  Case c;
  c.ticks(3);
  // The watcher's poke is still pending when the scan of a poke takes its stamps: the scan sees
  // the change, and the pending poke is answered by a scan that does not wait.
  c.touch("a");
  c.k->wake.poke();
  ASSERT_TRUE(c.poke());
  EXPECT_EQ(c.eventTypes(), (std::vector<std::string>{"tree"}));
  ASSERT_TRUE(c.k->wake.pokePending());  // never dropped
  c.k->wake.wait();
  c.touch("b");
  ASSERT_TRUE(c.poke());
  EXPECT_FALSE(c.clock->slept_);
  EXPECT_EQ(c.eventTypes(), (std::vector<std::string>{"tree", "tree"}));
}

TEST(KeepLoop, OnePokeDuringATickScanIsAnsweredAtOnce) {
  Case c;
  c.ticks(3);
  c.tree->during = [&c] { c.k->wake.poke(); };
  c.touch("a");
  ASSERT_TRUE(c.tick());
  c.tree->during = nullptr;
  ASSERT_TRUE(c.k->wake.pokePending());
  c.k->wake.wait();
  c.touch("b");
  ASSERT_TRUE(c.poke());
  EXPECT_FALSE(c.clock->slept_);
  // Pokes that then land during two scans of pokes in a row space the next one again.
  c.expectFloodSpacing("c");
}

TEST(KeepLoop, PublishesTreeResetAndGit) {
  Case c;
  c.ticks(3);
  c.touch("one.txt");
  c.tick();
  for (int i = 0; i < 257; ++i) c.touch("many/" + std::to_string(i));
  c.tick();
  c.touch(".git/refs/heads/main");
  c.tick();
  for (int i = 0; i < 256; ++i) c.touch("many/" + std::to_string(i));
  c.tick();
  EXPECT_EQ(c.eventTypes(), (std::vector<std::string>{"tree", "reset", "git", "tree"}));
  auto first = nlohmann::json::parse(logSince(c.key, 0).events.at(0).msg);
  EXPECT_EQ(first["paths"], nlohmann::json::array({"one.txt"}));
  c.tree->listable = false;  // a failed listing publishes nothing and keeps the last stamps
  c.touch("two.txt");
  c.tick();
  c.tree->listable = true;
  c.tick();
  EXPECT_EQ(c.eventTypes().size(), 5u);
}

TEST(KeepLoop, AnIdleAwayVisitorRetiresUnlessPoked) {
  Case c(true);
  c.ticks(2);  // saved at start
  ASSERT_FALSE(c.loop->dirty());
  EXPECT_TRUE(c.ticks(15));
  EXPECT_TRUE(held(*c.k));
  c.k->wake.poke();  // a pending poke keeps it
  c.ticks(5);
  EXPECT_TRUE(held(*c.k));
  c.k->wake.wait();
  c.ticks(5);  // polled every 5th tick: gone within 15 to 20 seconds
  EXPECT_FALSE(held(*c.k));
  EXPECT_FALSE(c.ticks(5));  // the loop ends at its next scan
}

TEST(KeepLoop, KeepersOfFoldersThatBelongStay) {
  Case c(false);
  c.ticks(60);
  EXPECT_TRUE(held(*c.k));
}

TEST(KeepLoop, EndsWhenItsKeyIsDropped) {
  Case c;
  c.ticks(2);
  dropRoot(c.key);
  EXPECT_FALSE(c.ticks(5));
  EXPECT_EQ(heldKeeper(c.key), nullptr);
}

}  // namespace
}  // namespace corvane
