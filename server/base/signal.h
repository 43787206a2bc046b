// The two channel shapes every background task in the server uses: a one-shot signal that is
// closed once and waited on with a time limit, and a bounded mailbox.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

// Fires at most once; every waiter, present and future, sees it. Thread-safe.
class OneShot {
 public:
  // Fires the signal and runs the callbacks registered so far (outside the lock). Later calls
  // do nothing.
  void fire();
  bool fired() const;
  // Waits until fired or until `d` has passed; returns whether it fired.
  bool waitFor(std::chrono::milliseconds d) const;
  void wait() const;
  // Runs `f` once when the signal fires (at once, on this thread, if it already has). The
  // callback must not block for long: it runs on the thread that fires. Const because
  // listening changes nothing that a holder of a const signal can observe.
  void onFire(std::function<void()> f) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
  mutable std::vector<std::function<void()>> callbacks_;
};

// A bounded queue between producers and one consumer. tryPush never blocks: a full or closed
// mailbox refuses. pop waits up to a time limit; after close() it drains what is left and
// then returns nothing at once.
template <typename T>
class Mailbox {
 public:
  explicit Mailbox(size_t capacity) : capacity_(capacity) {}

  bool tryPush(T v) {
    {
      std::lock_guard lk(mu_);
      if (closed_ || q_.size() >= capacity_) return false;
      q_.push_back(std::move(v));
    }
    cv_.notify_one();
    return true;
  }

  std::optional<T> pop(std::chrono::milliseconds d) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, d, [&] { return closed_ || !q_.empty(); });
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    return v;
  }

  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> q_;
  bool closed_ = false;
};

}  // namespace corvane
