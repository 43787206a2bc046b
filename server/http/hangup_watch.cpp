#include "http/hangup_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::http {

struct HangupWatch::State {
  std::mutex mu;
  std::map<int, std::shared_ptr<OneShot>> watched;
  int wakeFd = -1;
};

HangupWatch& HangupWatch::shared() {
  // Never destroyed: the polling thread runs for the life of the process.
  static HangupWatch* w = new HangupWatch();
  return *w;
}

HangupWatch::HangupWatch() : state_(std::make_shared<State>()) {
  state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread([this] { loop(); }).detach();
}

void HangupWatch::wake() {
  uint64_t one = 1;
  ssize_t n = ::write(state_->wakeFd, &one, sizeof one);
  (void)n;  // a full counter still wakes the poller
}

void HangupWatch::watch(int fd, std::shared_ptr<OneShot> done) {
  {
    std::lock_guard lk(state_->mu);
    state_->watched[fd] = std::move(done);
  }
  wake();
}

void HangupWatch::unwatch(int fd) {
  bool had;
  {
    std::lock_guard lk(state_->mu);
    had = state_->watched.erase(fd) > 0;
  }
  // The poller must stop looking at fd before the caller closes it and the number is reused.
  if (had) wake();
}

void HangupWatch::loop() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({state_->wakeFd, POLLIN, 0});
    {
      std::lock_guard lk(state_->mu);
      for (const auto& entry : state_->watched) fds.push_back({entry.first, POLLRDHUP, 0});
    }
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) continue;  // EINTR; nothing else can fail with valid arguments
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      ssize_t r = ::read(state_->wakeFd, &count, sizeof count);
      (void)r;
    }
    std::vector<std::shared_ptr<OneShot>> gone;
    {
      std::lock_guard lk(state_->mu);
      for (size_t i = 1; i < fds.size(); i++) {
        // POLLNVAL: the socket was closed after the snapshot; its entry is already gone.
        if (!(fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
        auto it = state_->watched.find(fds[i].fd);
        if (it == state_->watched.end()) continue;
        gone.push_back(std::move(it->second));
        state_->watched.erase(it);
      }
    }
    for (auto& done : gone) done->fire();
  }
}

}  // namespace corvane::http
