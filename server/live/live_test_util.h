// Test helpers of the live tests: a clock that moves only when told, a response writer that a
// test can read while a stream is being served (and can cut like a dead network), and fresh
// stream names so that cases never share the process-wide tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "http/http.h"
#include "live/live_clock.h"

namespace corvane::live_testing {

// Time stands still until advance(); timers due by then run in due order on the calling thread.
class ManualClock : public LiveClock {
 public:
  time_point now() override {
    std::lock_guard lk(mu_);
    return now_;
  }
  void after(std::chrono::milliseconds d, std::function<void()> f) override {
    std::lock_guard lk(mu_);
    timers_.push_back(Timer{now_ + d, seq_++, std::move(f)});
  }
  // Moves time forward by `d`, stopping at each timer on the way (callbacks may add timers).
  void advance(std::chrono::milliseconds d) {
    time_point end;
    {
      std::lock_guard lk(mu_);
      end = now_ + d;
    }
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard lk(mu_);
        auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
          return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == timers_.end() || next->due > end) {
          now_ = end;
          return;
        }
        now_ = std::max(now_, next->due);
        f = std::move(next->f);
        timers_.erase(next);
      }
      f();
    }
  }
  size_t pending() {
    std::lock_guard lk(mu_);
    return timers_.size();
  }

 private:
  struct Timer {
    time_point due;
    uint64_t seq;
    std::function<void()> f;
  };
  std::mutex mu_;
  time_point now_ = time_point(std::chrono::hours(1000));
  uint64_t seq_ = 0;
  std::vector<Timer> timers_;
};

// Installs a ManualClock for the life of the object.
class ManualClockScope {
 public:
  ManualClockScope() : clock_(std::make_shared<ManualClock>()) { setLiveClock(clock_); }
  ~ManualClockScope() { setLiveClock(nullptr); }
  ManualClock& operator*() { return *clock_; }
  ManualClock* operator->() { return clock_.get(); }

 private:
  std::shared_ptr<ManualClock> clock_;
};

// A response writer whose body a test reads while the handler still runs. cut() makes every
// later write fail, the way writes fail once a network connection is found dead.
class StreamWriter : public http::ResponseWriter {
 public:
  http::HeaderMap& header() override { return header_; }
  void writeHeader(int s) override {
    std::lock_guard lk(mu_);
    if (status_ == 0) status_ = s;
  }
  bool write(std::string_view b) override {
    std::lock_guard lk(mu_);
    if (cut_) return false;
    if (status_ == 0) status_ = 200;
    body_.append(b);
    cv_.notify_all();
    return true;
  }
  bool flush() override {
    std::lock_guard lk(mu_);
    return !cut_;
  }
  int status() const override {
    std::lock_guard lk(mu_);
    return status_;
  }
  void cut() {
    std::lock_guard lk(mu_);
    cut_ = true;
  }
  std::string body() const {
    std::lock_guard lk(mu_);
    return body_;
  }
  // Waits until the body holds `text`.
  bool waitFor(std::string_view text, std::chrono::milliseconds d = std::chrono::seconds(10)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, d, [&] { return body_.find(text) != std::string::npos; });
  }
  // The JSON texts of the "data:" records so far.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    std::string b = body();
    size_t pos = 0;
    while ((pos = b.find("data: ", pos)) != std::string::npos) {
      size_t end = b.find("\n\n", pos);
      if (end == std::string::npos) break;
      out.push_back(b.substr(pos + 6, end - pos - 6));
      pos = end + 2;
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  http::HeaderMap header_;
  int status_ = 0;
  bool cut_ = false;
  std::string body_;
};

// A stream name no other case uses.
inline std::string freshStream(const std::string& hint) {
  static std::atomic<int> n{0};
  return hint + "-" + std::to_string(++n);
}

}  // namespace corvane::live_testing
