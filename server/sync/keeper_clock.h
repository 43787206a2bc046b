// The time a keeper measures its rules against (quiet time, longest unsaved time, rescans,
// retiring) and the one-second ticker that drives its loop. Tests install a clock that moves
// only when told, so that rules about minutes run without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class KeeperClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~KeeperClock() = default;
  virtual time_point now() = 0;
  // Returns once now() has reached `t` (at once when it already has).
  virtual void sleepUntil(time_point t) = 0;
  // Calls `tick` every `period`, on a task of its own, until the returned stop function has
  // run (a tick already under way may still finish). `tick` must not block.
  virtual std::function<void()> every(std::chrono::milliseconds period,
                                      std::function<void()> tick) = 0;
};

// The steady clock of the process, with sleeping tickers.
std::shared_ptr<KeeperClock> systemKeeperClock();

// The clock that keepers created from now on use. Install another only while no keeper is being
// created (at start, or between test cases); nullptr restores the system clock.
std::shared_ptr<KeeperClock> keeperClock();
void setKeeperClock(std::shared_ptr<KeeperClock> clock);

}  // namespace corvane
