#include "sync/keeper_loop.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "live/events.h"
#include "sync/roots.h"
#include "sync/sync_hooks.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kTickEvery = 1s;
constexpr auto kScanSpacing = 1s;
constexpr auto kCleanRescan = 180s;
constexpr uint64_t kPollTicks = 5;
constexpr auto kFreshChange = 2s;
constexpr auto kQuiet = 2s;
constexpr auto kLongestUnsaved = 15s;
constexpr auto kIdleRetire = 15s;
constexpr size_t kTreePaths = 256;
constexpr auto kIndexSettle = 2s;
constexpr auto kIndexRetry = 1s;

}  // namespace

KeepLoop::KeepLoop(std::shared_ptr<keeper> k, std::shared_ptr<KeeperClock> clock)
    : k_(std::move(k)), clock_(std::move(clock)) {
  prev_ = k_->tree->stamps().stamps;
  lastChange_ = dirtySince_ = lastScan_ = clock_->now();
  refreshAt_ = lastScan_ + kIndexSettle;
}

void KeepLoop::changedAt(time_point t) {
  lastChange_ = t;
  if (!dirty_) dirtySince_ = t;
  dirty_ = true;
}

bool KeepLoop::pass(Woke why) {
  time_point now = clock_->now();
  bool scanNow = true;
  if (why == Woke::kPoke) {
    // Pokes that keep arriving while we scan would otherwise make us scan back to back.
    if (backlog_ && now - lastScan_ < kScanSpacing) {
      clock_->sleepUntil(lastScan_ + kScanSpacing);
      now = clock_->now();
    }
    changedAt(now);
  } else if (!dirty_) {
    bool w = watched(k_->key);
    if (w && now - lastScan_ < kCleanRescan) scanNow = false;
    if (!w && ticks_ % kPollTicks != 0 && now - lastChange_ > kFreshChange) scanNow = false;
  }
  bool alive = scanNow ? scan(why == Woke::kPoke) : true;
  ++ticks_;
  if (alive && refreshAt_ && clock_->now() >= *refreshAt_) refresh();
  return alive;
}

void KeepLoop::refresh() {
  auto gate = repoGate(k_->key);
  std::unique_lock g(*gate, std::try_to_lock);
  // A repository operation holding the key, or someone's git at work, puts it off a little.
  if (g.owns_lock() && k_->tree->refreshIndex()) {
    refreshAt_.reset();
  } else {
    refreshAt_ = clock_->now() + kIndexRetry;
  }
}

bool KeepLoop::scan(bool poked) {
  const std::string& key = k_->key;
  std::string folder = rootOf(key);
  if (folder.empty()) dropKeeper(*k_);
  if (!held(*k_)) return false;

  // Pokes given before the stamps are taken stand for changes these stamps already hold.
  uint64_t pokesBefore = k_->wake.pokesGiven();
  TreeStamps next = k_->tree->stamps();
  lastScan_ = clock_->now();
  if (!next.ok) return true;  // keep prev_: the next listing is compared with the last good one

  StampDiff d = stampDiff(prev_, next.stamps);
  // Only a poke given since the stamps were taken can be news; one still pending from before
  // is answered by the next pass all the same, but without waiting.
  bool pending = k_->wake.pokePending() && k_->wake.pokesGiven() != pokesBefore;
  if (d.changed.size() > kTreePaths) {
    emit(key, "reset");
  } else if (!d.changed.empty()) {
    std::sort(d.changed.begin(), d.changed.end());
    auto s = syncHooks().storeFor(folder, key);
    emit(key, "tree", syncHooks().stirPayload(*s, d.changed));
  }
  if (d.refsMoved) {
    emit(key, "git");
    refreshAt_ = clock_->now() + kIndexSettle;
  }
  // Scans are spaced only while pokes keep arriving during the scans they cause: a single poke
  // that lands during a tick's scan is answered at once, and so is one that lands during a
  // poke's scan, which is often the rest of the same write reported a moment late. A poke
  // during each of two scans of pokes in a row is a flood.
  if (poked) {
    pokedDuringScans_ = pending ? pokedDuringScans_ + 1 : 0;
  } else if (!pending) {
    pokedDuringScans_ = 0;
  }
  backlog_ = pokedDuringScans_ >= 2;

  time_point now = clock_->now();
  if (!d.changed.empty() || d.refsMoved) {
    changedAt(now);
    prev_ = next.stamps;
    // A folder written to on every scan never looks quiet; past the longest unsaved time it is
    // saved anyway, or a steady writer would keep everything unsaved for as long as it writes.
    if (now - dirtySince_ < kLongestUnsaved) return true;
  }

  if (dirty_ && (now - lastChange_ >= kQuiet || now - dirtySince_ >= kLongestUnsaved)) {
    auto gate = repoGate(key);
    std::unique_lock g(*gate, std::try_to_lock);
    if (!g.owns_lock()) {  // a repository operation holds the key: save on a later pass
      prev_ = std::move(next.stamps);
      return true;
    }
    bool saved = k_->commit();
    g.unlock();
    lastChange_ = clock_->now();
    if (saved) dirty_ = false;
  }

  now = clock_->now();
  if (!dirty_ && now - lastChange_ > kIdleRetire && k_->tree->away() && !listening(key)) {
    retire(*k_);
  }
  prev_ = std::move(next.stamps);
  return true;
}

void keep(std::shared_ptr<keeper> k, std::shared_ptr<KeeperClock> clock) {
  KeepLoop loop(k, clock);
  k->started.fire();
  auto stopTicker = clock->every(std::chrono::duration_cast<std::chrono::milliseconds>(kTickEvery),
                                 [k] { k->wake.tick(); });
  while (loop.pass(k->wake.wait())) {
  }
  stopTicker();
  std::shared_ptr<TreeWatch> w;
  {
    std::lock_guard lk(k->mu);
    k->ended = true;
    w = std::move(k->watch);
  }
  if (w) w->stop();
}

}  // namespace corvane
