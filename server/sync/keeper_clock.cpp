/*
 * Supplies the steady-clock KeeperClock and the process-wide installed clock that keeperClock
 * hands to new keepers. SystemClock's ticker runs on a spawned task that waits on a OneShot for
 * each period; firing it through the returned function ends the task. The installed clock is read
 * and replaced under clockMu.
 */
#include "sync/keeper_clock.h"

#include <mutex>
#include <thread>

#include "base/signal.h"
#include "base/task.h"

namespace corvane {
namespace {

class SystemClock : public KeeperClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepUntil(time_point t) override { std::this_thread::sleep_until(t); }
  std::function<void()> every(std::chrono::milliseconds period,
                              std::function<void()> tick) override {
    auto stop = std::make_shared<OneShot>();
    spawnTask([stop, period, tick = std::move(tick)] {
      auto next = std::chrono::steady_clock::now() + period;
      for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            next - std::chrono::steady_clock::now());
        // A true result means stop fired and the task ends; a deadline already past is clamped to
        // a zero wait.
        if (stop->waitFor(std::max(wait, std::chrono::milliseconds(0)))) return;
        tick();
        // A late tick is not made up for: the next one comes a period after this one.
        next = std::max(next + period, std::chrono::steady_clock::now());
      }
    });
    return [stop] { stop->fire(); };
  }
};

std::mutex clockMu;
std::shared_ptr<KeeperClock>& installed() {
  static std::shared_ptr<KeeperClock> clock = systemKeeperClock();
  return clock;
}

}  // namespace

std::shared_ptr<KeeperClock> systemKeeperClock() {
  // One shared instance, so restoring with nullptr gives back the same object.
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

std::shared_ptr<KeeperClock> keeperClock() {
  std::lock_guard lk(clockMu);
  return installed();
}

void setKeeperClock(std::shared_ptr<KeeperClock> clock) {
  std::lock_guard lk(clockMu);
  installed() = clock ? std::move(clock) : systemKeeperClock();
}

}  // namespace corvane
