/*
 * Holds the process-wide registry of keepers by key and makes, finds and removes them; attend
 * creates a keeper, picks its kind with kindOf and spawns its loop (keep) and its notifications
 * (watch) as two tasks. Pokes are given under the registry mutex, which is what lets retire trust
 * a pending poke. The keeper's `mu` and `ended` flag settle the race between a watch starting and
 * the loop ending.
 */
#include "sync/keeper.h"

#include <map>

#include "base/task.h"
#include "live/chat_hooks.h"
#include "sync/keeper_loop.h"
#include "sync/roots.h"
#include "sync/sync_hooks.h"
#include "sync/worktree_commit.h"

namespace corvane {
namespace {

// One entry per key; a keeper is told apart from a later one under the same key by pointer
// identity (see held).
struct Registry {
  std::mutex mu;  // the keeper mutex
  std::map<std::string, std::shared_ptr<keeper>> byKey;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The folder a kind works in: the key's folder now, or the one it had at creation when the
// key has meanwhile been dropped (the loop then ends at its next scan).
std::string folderOf(const std::string& key, const std::string& atCreation) {
  std::string f = rootOf(key);
  return f.empty() ? atCreation : f;
}

// Kinds are tried in order: a house at the folder wins, then a key naming a repository by id gets
// a committed worktree, and anything else is a visitor, away when syncHooks().plims(folder) is
// false.
std::shared_ptr<kept> kindOf(const std::string& key, const std::string& folder) {
  if (auto house = syncHooks().houseAt(folder)) return house;
  if (syncHooks().repoByID(key)) return std::make_shared<worktreeKept>(key, folder);
  return std::make_shared<visitorKept>(key, folder, !syncHooks().plims(folder));
}

// Starts the folder's notifications. Away visitors are polled instead; a watch that cannot
// start, or that ends later, leaves the folder to polling (it is not restarted).
void watch(std::shared_ptr<keeper> k, const std::string& folder) {
  if (folder.empty() || k->tree->away()) return;
  // In the set before the watch can end, so that its end always takes it out again.
  addWatched(folder);
  std::string key = k->key;
  auto w = watchTree(
      folder, [key] { nudge(key); }, [folder] { dropWatched(folder); });
  if (!w) {
    dropWatched(folder);
    return;
  }
  std::lock_guard lk(k->mu);
  // keep sets ended and takes watch under this same mutex, so a watch that starts after the loop
  // has stopped is stopped here instead of being left running.
  if (k->ended) {
    w->stop();
  } else {
    k->watch = std::move(w);
  }
}

}  // namespace

visitorKept::visitorKept(std::string key, std::string folder, bool away)
    : key_(std::move(key)), folder_(std::move(folder)), away_(away) {}

TreeStamps visitorKept::stamps() { return treeStamps(folderOf(key_, folder_)); }

bool visitorKept::refreshIndex() { return corvane::refreshIndex(folderOf(key_, folder_)); }

worktreeKept::worktreeKept(std::string key, std::string folder)
    : key_(std::move(key)), folder_(std::move(folder)) {}

bool worktreeKept::commit(const std::string& who, const std::string& subject) {
  return worktreeCommit(key_, folderOf(key_, folder_), who, subject);
}

TreeStamps worktreeKept::stamps() { return treeStamps(folderOf(key_, folder_)); }

bool worktreeKept::refreshIndex() { return corvane::refreshIndex(folderOf(key_, folder_)); }

bool KeeperWake::poke() {
  {
    std::lock_guard lk(mu_);
    // Counted before the pending check, so dropped pokes still move pokesGiven.
    ++given_;
    if (poke_) return false;
    poke_ = true;
  }
  cv_.notify_one();
  return true;
}

bool KeeperWake::pokePending() const {
  std::lock_guard lk(mu_);
  return poke_;
}

uint64_t KeeperWake::pokesGiven() const {
  std::lock_guard lk(mu_);
  return given_;
}

void KeeperWake::tick() {
  {
    std::lock_guard lk(mu_);
    tick_ = true;
  }
  cv_.notify_one();
}

Woke KeeperWake::wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [this] { return poke_ || tick_; });
  // A pending tick is left in place when a poke is taken, so the next wait returns it at once.
  if (poke_) {
    poke_ = false;
    return Woke::kPoke;
  }
  tick_ = false;
  return Woke::kTick;
}

bool keeper::commit() {
  std::lock_guard g(git);
  std::string w, s;
  {
    std::lock_guard lk(mu);
    // Cleared before the commit runs, so a who or subject set during a slow commit is kept for the
    // next one rather than lost.
    w = std::exchange(who, "");
    s = std::exchange(subject, "");
  }
  return tree->commit(w, s);
}

std::shared_ptr<keeper> attend(const std::string& key, const std::function<void(keeper&)>& change) {
  std::string folder = rootOf(key);
  if (folder.empty()) return nullptr;
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto& slot = r.byKey[key];
  if (!slot) {
    auto k = std::make_shared<keeper>(key);
    k->tree = kindOf(key, folder);
    slot = k;
    dropOldChats(folder);
    auto clock = keeperClock();
    // The loop gets the clock installed now; a later setKeeperClock does not reach this keeper.
    spawnTask([k, clock] { keep(k, clock); });
    spawnTask([k, folder] { watch(k, folder); });
  }
  std::shared_ptr<keeper> k = slot;
  if (change) {
    std::lock_guard klk(k->mu);
    // Runs under the registry mutex and k->mu together, in the documented lock order.
    change(*k);
  }
  // Given while the registry mutex is still held, which retire relies on.
  k->wake.poke();
  return k;
}

void nudge(const std::string& key) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.byKey.find(key);
  if (it != r.byKey.end()) it->second->wake.poke();
}

std::shared_ptr<keeper> heldKeeper(const std::string& key) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.byKey.find(key);
  return it == r.byKey.end() ? nullptr : it->second;
}

std::shared_ptr<keeper> holdKeeper(const std::string& key, std::shared_ptr<kept> tree) {
  auto k = std::make_shared<keeper>(key);
  k->tree = std::move(tree);
  auto& r = registry();
  std::lock_guard lk(r.mu);
  // Replacing an entry makes held false for the old keeper, whose loop then ends at its next scan.
  r.byKey[key] = k;
  return k;
}

bool held(const keeper& k) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.byKey.find(k.key);
  return it != r.byKey.end() && it->second.get() == &k;
}

void retire(const keeper& k) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  // Pokes are given under this mutex, so one pending now is one we must still answer.
  if (k.wake.pokePending()) return;
  auto it = r.byKey.find(k.key);
  // Only k itself is erased: a newer keeper under the same key stays.
  if (it != r.byKey.end() && it->second.get() == &k) r.byKey.erase(it);
}

void dropKeeper(const keeper& k) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.byKey.find(k.key);
  if (it != r.byKey.end() && it->second.get() == &k) r.byKey.erase(it);
}

bool watched(const std::string& key) {
  std::string folder = rootOf(key);
  return !folder.empty() && isWatched(folder);
}

std::shared_ptr<std::mutex> repoGate(const std::string& key) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<std::mutex>> gates;
  std::lock_guard lk(mu);
  auto& g = gates[key];
  if (!g) g = std::make_shared<std::mutex>();
  return g;
}

std::function<void()> lockRepo(const std::string& key) {
  if (key.empty()) return [] {};
  auto gate = repoGate(key);
  gate->lock();
  // The release captures the gate, so the mutex stays alive wherever the release is run.
  return [gate] { gate->unlock(); };
}

}  // namespace corvane
