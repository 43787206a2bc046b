/*
 * Runs watchTree against real temporary folders and checks how often it reports. Each test makes a
 * Temp folder, starts a watch whose callbacks feed a shared Counts, changes files, then waits, no
 * longer than kPatience, for the counts to reach a target. settled() pauses before each step so
 * that a wait is met only by that step's own report. limitedTo wraps inotify_add_watch so that it
 * fails with ENOSPC after a set number of calls, which drives the watch-limit paths both at start
 * and while running.
 */
#include "base/os_watch.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A limit for waits that should end almost at once; only a broken watcher reaches it.
constexpr auto kPatience = 10s;

class Temp {
 public:
  Temp() {
    // mkdtemp fills in the trailing XXXXXX inside p's own buffer, which is why p.data() is passed
    // and p itself then serves as the created path.
    std::string p = (fs::temp_directory_path() / "corvane-watch-XXXXXX").string();
    path_ = ::mkdtemp(p.data()) ? p : "";
  }
  ~Temp() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Counts the callbacks of one watch and lets a test wait for them. The callbacks keep it
// alive, since a watch may outlive the test that started it by a moment.
class Counts : public std::enable_shared_from_this<Counts> {
 public:
  std::function<void()> change() {
    // The lambda holds a shared_ptr to this Counts, so shared_from_this needs the Counts to be
    // owned by a shared_ptr already; that is why every test builds it with make_shared.
    return [self = shared_from_this()] { self->bump(self->changes_); };
  }
  std::function<void()> gone() {
    return [self = shared_from_this()] { self->bump(self->gones_); };
  }
  bool waitChanges(int atLeast) {
    return waitFor([&] { return changes_ >= atLeast; });
  }
  bool waitGone() {
    return waitFor([&] { return gones_ >= 1; });
  }
  int changes() {
    std::lock_guard lk(mu_);
    return changes_;
  }
  int gones() {
    std::lock_guard lk(mu_);
    return gones_;
  }

 private:
  void bump(int& n) {
    {
      std::lock_guard lk(mu_);
      ++n;
    }
    // Notifies after releasing mu_; waiters test their predicate under mu_, so they see the new
    // count.
    cv_.notify_all();
  }
  bool waitFor(std::function<bool()> done) {
    std::unique_lock lk(mu_);
    // The predicate form returns its value at the end, so the result is false only when kPatience
    // passes without the count being reached.
    return cv_.wait_for(lk, kPatience, done);
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int changes_ = 0;
  int gones_ = 0;
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Lets the events of earlier steps arrive, so that the next wait is for the next step's own.
int settled(Counts& c) {
  // 200ms covers the watcher's 50ms settle window with room to spare, so late events from the
  // previous step are already counted.
  std::this_thread::sleep_for(200ms);
  return c.changes();
}

struct Step {
  const char* name;
  std::function<void(const fs::path&)> act;
};

TEST(WatchTree, SeesChangesDeepInNewFolders) {
  Temp t;
  fs::create_directories(t.path() / "old");
  write(t.path() / "old" / "kept.txt", "x");
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  auto w = watchTree(t.path().string(), c.change(), c.gone());
  ASSERT_TRUE(w);
  // Each step's change must be seen; later steps only happen inside folders made by earlier
  // ones, so they prove that new folders were followed as they appeared.
  const Step steps[] = {
      {"create in root", [](const fs::path& r) { write(r / "a.txt", "a"); }},
      {"modify in existing sub-folder", [](const fs::path& r) { write(r / "old/kept.txt", "y"); }},
      {"make nested folders", [](const fs::path& r) { fs::create_directories(r / "n1/n2/n3"); }},
      {"create deep in new folders", [](const fs::path& r) { write(r / "n1/n2/n3/f.txt", "f"); }},
      {"modify deep", [](const fs::path& r) { write(r / "n1/n2/n3/f.txt", "ff"); }},
      {"rename deep", [](const fs::path& r) { fs::rename(r / "n1/n2/n3/f.txt", r / "n1/g.txt"); }},
      {"move folder within tree", [](const fs::path& r) { fs::rename(r / "n1/n2", r / "m2"); }},
      {"create in moved folder", [](const fs::path& r) { write(r / "m2/n3/h.txt", "h"); }},
      {"delete deep", [](const fs::path& r) { fs::remove(r / "m2/n3/h.txt"); }},
      {"remove folder tree", [](const fs::path& r) { fs::remove_all(r / "m2"); }},
      {"folder made by rename from outside",
       [](const fs::path& r) {
         fs::create_directories(r.parent_path() / (r.filename().string() + "-out/in"));
         fs::rename(r.parent_path() / (r.filename().string() + "-out"), r / "came");
       }},
      {"create in folder that came in", [](const fs::path& r) { write(r / "came/in/z", "z"); }},
  };
  // For example, with three changes counted after settling, the step passes once a fourth arrives.
  for (const auto& s : steps) {
    int before = settled(c);
    s.act(t.path());
    EXPECT_TRUE(c.waitChanges(before + 1)) << s.name;
  }
  EXPECT_EQ(c.gones(), 0);
  w->stop();
  EXPECT_TRUE(c.waitGone());
  // The pause lets a second on gone, if one were sent, arrive before the count is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(c.gones(), 1);
}

TEST(WatchTree, RemovingTheFolderEndsTheWatchOnce) {
  Temp t;
  fs::path root = t.path() / "w";
  fs::create_directories(root / "sub/deeper");
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  auto w = watchTree(root.string(), c.change(), c.gone());
  ASSERT_TRUE(w);
  fs::remove_all(root);
  EXPECT_TRUE(c.waitGone());
  // By now ended_ is set, so stop() writes nothing to the eventfd.
  w->stop();  // after the end: nothing more happens
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(c.gones(), 1);
}

TEST(WatchTree, MovingTheFolderAwayEndsTheWatch) {
  Temp t;
  fs::create_directories(t.path() / "w");
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  ASSERT_TRUE(watchTree((t.path() / "w").string(), c.change(), c.gone()));
  fs::rename(t.path() / "w", t.path() / "elsewhere");
  EXPECT_TRUE(c.waitGone());
}

TEST(WatchTree, DoesNotStartOnWhatIsNoFolder) {
  Temp t;
  write(t.path() / "file", "x");
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  // A missing folder makes the first add fail; a plain file fails too, because kMask holds
  // IN_ONLYDIR. Either way addTree("") is not kOk and watchTree returns null without any callback.
  EXPECT_FALSE(watchTree((t.path() / "missing").string(), c.change(), c.gone()));
  EXPECT_FALSE(watchTree((t.path() / "file").string(), c.change(), c.gone()));
  EXPECT_EQ(c.gones(), 0);
}

// inotify_add_watch that pretends the machine allows only `allowed` watches.
WatchOptions limitedTo(int allowed, std::shared_ptr<std::atomic<int>> used) {
  WatchOptions o;
  o.addWatch = [allowed, used](int fd, const char* path, uint32_t mask) {
    // fetch_add returns the count before this call, so with allowed 2 the calls seeing 0 and 1
    // reach the real system call and the third fails.
    if (used->fetch_add(1) >= allowed) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  };
  return o;
}

TEST(WatchTree, WatchLimitAtStartMeansNotStarted) {
  Temp t;
  fs::create_directories(t.path() / "a/b/c");
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  auto used = std::make_shared<std::atomic<int>>(0);
  // The tree needs four watches (root, a, b, c), so the third add fails with ENOSPC and the start
  // reports kLimit.
  EXPECT_FALSE(watchTree(t.path().string(), c.change(), c.gone(), limitedTo(2, used)));
  EXPECT_EQ(c.gones(), 0);
}

TEST(WatchTree, WatchLimitLaterFallsBackWithChangeThenGone) {
  Temp t;
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  auto used = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(watchTree(t.path().string(), c.change(), c.gone(), limitedTo(2, used)));
  // The root used one watch and x takes the second; following y then fails, so run() reports a
  // change and then ends with on gone.
  fs::create_directories(t.path() / "x/y/z");
  EXPECT_TRUE(c.waitGone());
  EXPECT_GE(c.changes(), 1);  // the caller is told to look before it falls back to polling
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(c.gones(), 1);
}

TEST(WatchTree, FollowsRefsButNotTheRestOfGit) {
  Temp t;
  fs::create_directories(t.path() / ".git/refs/heads");
  fs::create_directories(t.path() / ".git/objects/ab");
  auto cp = std::make_shared<Counts>();
  Counts& c = *cp;
  auto used = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(watchTree(t.path().string(), c.change(), c.gone(), limitedTo(100, used)));
  // follows() rejects .git/objects before any add is attempted, so neither it nor ab consumes a
  // call.
  EXPECT_EQ(used->load(), 4);  // the folder, .git, .git/refs, .git/refs/heads
  int before = settled(c);
  write(t.path() / ".git/refs/heads/main", "1234\n");
  EXPECT_TRUE(c.waitChanges(before + 1));
  before = settled(c);
  // HEAD sits directly in .git, where counts() lets only HEAD, packed-refs and refs through.
  write(t.path() / ".git/HEAD", "ref: refs/heads/main\n");
  EXPECT_TRUE(c.waitChanges(before + 1));
}

}  // namespace
}  // namespace corvane
