// The keeper: one long-lived worker per place or house key that someone uses. It notices
// changes to the key's folder (change notifications, else polling), tells the key's event
// stream what changed ("tree", "reset", "git"), and once the folder has been quiet for a moment
// asks the folder's kind (kept) to save. On a machine every place folder has a visitor keeper,
// which never commits: people and agents commit a place's files with git themselves. A
// repository worktree (a key that names a repository by id) is committed; a house adopts new
// folders as places.
//
// Keepers are made on demand by attend and run until their key no longer maps to a folder;
// away visitors (folders outside any house without a "corvane" remote) also retire once nobody
// looks, and the next attend makes a fresh one.
//
// Locks, outermost first: the keeper registry mutex (also held while a keeper is set up and
// while it is poked), then a keeper's `mu`. A keeper's `git` lock is taken by its commit and by
// a pull of the key, never while holding the registry mutex. Repository gates are only tried
// by keepers. The watched-folder set is the roots registry's (roots.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/os_watch.h"
#include "base/signal.h"
#include "sync/tree_stamps.h"

namespace corvane {

// What a keeper can save. Implementations are thread-safe to the extent that one keeper calls
// them from its loop while requests may call them elsewhere.
class kept {
 public:
  virtual ~kept() = default;
  // Saves what changed: true when nothing is left to save (saved, or nothing to do), false
  // when saving failed (the keeper stays dirty and tries again).
  virtual bool commit(const std::string& who, const std::string& subject) = 0;
  // The folder's stamps; not ok when it cannot be listed.
  virtual TreeStamps stamps() = 0;
  // True for a visitor of a folder that is foreign to this system: it is polled rather than
  // watched, and its keeper retires when idle.
  virtual bool away() const { return false; }
  // Brings the stat data of a working copy's index up to date (refreshIndex in
  // tree_stamps.h); false when git seems busy, to be tried again later.
  virtual bool refreshIndex() { return true; }
};

// Reports the keeper's folder changes and never saves.
class visitorKept : public kept {
 public:
  visitorKept(std::string key, std::string folder, bool away);
  bool commit(const std::string& who, const std::string& subject) override { return true; }
  TreeStamps stamps() override;
  bool away() const override { return away_; }
  bool refreshIndex() override;

 private:
  std::string key_, folder_;
  bool away_;
};

// A repository working copy committed by worktreeCommit (worktree_commit.h).
class worktreeKept : public kept {
 public:
  worktreeKept(std::string key, std::string folder);
  bool commit(const std::string& who, const std::string& subject) override;
  TreeStamps stamps() override;
  bool refreshIndex() override;

 private:
  std::string key_, folder_;
};

// Why a keeper's loop woke.
enum class Woke { kTick, kPoke };

// A keeper's wake-ups: at most one pending poke (a second one while one is pending is
// dropped) and at most one pending tick. Thread-safe.
class KeeperWake {
 public:
  // Returns false when a poke was already pending.
  bool poke();
  bool pokePending() const;
  // How many pokes were ever given, the dropped ones included: a count that moved since some
  // moment means something asked for a look after it.
  uint64_t pokesGiven() const;
  void tick();
  // Waits for a poke or a tick and takes it; a pending poke goes first.
  Woke wait();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool poke_ = false;
  bool tick_ = false;
  uint64_t given_ = 0;
};

struct keeper {
  explicit keeper(std::string k) : key(std::move(k)) {}

  // The keeper's save: takes `git`, takes and clears who and subject under `mu`, and runs the
  // kind's commit with them.
  bool commit();

  const std::string key;
  std::shared_ptr<kept> tree;  // chosen once, at creation
  KeeperWake wake;             // pokes and ticks of the loop
  OneShot started;             // fires once the loop has taken its first stamps

  std::mutex mu;                     // guards who, subject and watch
  std::string who;                   // author of the next commit, "" for the owner
  std::string subject;               // subject of the next commit, "" for an automatic one
  std::shared_ptr<TreeWatch> watch;  // the folder's notifications, when running
  bool ended = false;                // the loop has stopped

  std::mutex git;  // held for every commit and pull of this key
};

// The key's keeper, made and started when there is none, or nullptr when the key names no
// known folder (rootOf is empty). A new keeper chooses its kind, cleans old chats out of the
// folder and starts its loop and its notifications. `change` (if any) runs on the keeper under
// its `mu`, to set who and subject. The keeper is then poked. Returns at once.
std::shared_ptr<keeper> attend(const std::string& key,
                               const std::function<void(keeper&)>& change = {});
// Pokes the key's keeper if there is one; never makes one.
void nudge(const std::string& key);

// The keeper the registry holds for `key`, or nullptr.
std::shared_ptr<keeper> heldKeeper(const std::string& key);
// Registers a keeper of `key` keeping `tree` in place of any other, without starting its loop
// or notifications (the caller drives KeepLoop itself). For tests and for hosts that run loops
// of their own.
std::shared_ptr<keeper> holdKeeper(const std::string& key, std::shared_ptr<kept> tree);
// Whether the registry still maps k's key to k.
bool held(const keeper& k);
// Removes k from the registry unless a poke is pending (its loop stops at its next scan).
void retire(const keeper& k);
// Removes k from the registry (its key no longer maps to a folder).
void dropKeeper(const keeper& k);

// Whether the key's folder has running notifications.
bool watched(const std::string& key);

// The key's repository gate, made on first use and never removed.
std::shared_ptr<std::mutex> repoGate(const std::string& key);
// Takes the key's gate (waiting for it) and returns its release; a release that does nothing
// for an empty key.
std::function<void()> lockRepo(const std::string& key);

}  // namespace corvane
