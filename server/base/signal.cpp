/*
 * A mutex guards the flag and the pending callbacks; fire wakes every waiter through the condition
 * variable.
 */
#include "base/signal.h"

namespace corvane {

void OneShot::fire() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lk(mu_);
    if (fired_) return;
    fired_ = true;
    // Swapped out so the callbacks run unlocked; a callback calling fired or onFire would
    // otherwise deadlock on mu_.
    run.swap(callbacks_);
  }
  cv_.notify_all();
  for (auto& f : run) f();
}

bool OneShot::fired() const {
  std::lock_guard lk(mu_);
  return fired_;
}

bool OneShot::waitFor(std::chrono::milliseconds d) const {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, d, [&] { return fired_; });
}

void OneShot::wait() const {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return fired_; });
}

void OneShot::onFire(std::function<void()> f) const {
  {
    std::lock_guard lk(mu_);
    if (!fired_) {
      callbacks_.push_back(std::move(f));
      return;
    }
  }
  // Runs outside the lock for the same reason.
  f();
}

}  // namespace corvane
