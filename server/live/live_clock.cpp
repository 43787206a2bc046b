#include "live/live_clock.h"

#include <mutex>
#include <thread>

#include "base/task.h"

namespace corvane {

namespace {

class SystemClock : public LiveClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void after(std::chrono::milliseconds d, std::function<void()> f) override {
    // Few timers ever run at once (at most two per stream), so a sleeping task each is cheap.
    spawnTask([d, f = std::move(f)] {
      std::this_thread::sleep_for(d);
      f();
    });
  }
};

std::mutex clockMu;

std::shared_ptr<LiveClock>& installed() {
  static std::shared_ptr<LiveClock> clock = systemLiveClock();
  return clock;
}

}  // namespace

std::shared_ptr<LiveClock> systemLiveClock() {
  static std::shared_ptr<LiveClock> clock = std::make_shared<SystemClock>();
  return clock;
}

LiveClock& liveClock() {
  std::lock_guard lk(clockMu);
  return *installed();
}

void setLiveClock(std::shared_ptr<LiveClock> clock) {
  std::lock_guard lk(clockMu);
  installed() = clock ? std::move(clock) : systemLiveClock();
}

}  // namespace corvane
