// The clock of the live subsystem: the time that presence activity is measured against and the
// one-shot timers that fold bursts of cursor posts and re-send rosters when activity lapses.
// Tests install a manual clock so that an 80 ms fold and a 60-second lapse run without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class LiveClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~LiveClock() = default;
  virtual time_point now() = 0;
  // Runs `f` once, on some other thread, no earlier than `d` from now. The callback may take
  // any lock of the live subsystem; the clock holds none of its own while it runs.
  virtual void after(std::chrono::milliseconds d, std::function<void()> f) = 0;
};

// The steady clock of the process; every timer is a background task that sleeps.
std::shared_ptr<LiveClock> systemLiveClock();

// The clock in use. Install a different one only while no presence work is in flight (at start,
// or between test cases).
LiveClock& liveClock();
void setLiveClock(std::shared_ptr<LiveClock> clock);

}  // namespace corvane
