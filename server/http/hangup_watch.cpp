#include "http/hangup_watch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::http {

// Each watch gets its own number, carried in the epoll event: an event that arrives for a
// watch already ended (and whose fd may since name another socket) finds no entry and is
// ignored.
struct HangupWatch::State {
  std::mutex mu;
  std::map<int, uint64_t> byFd;  // fd -> current watch number
  std::map<uint64_t, std::pair<int, std::shared_ptr<OneShot>>> byId;
  uint64_t next = 1;
  int epfd = -1;
};

HangupWatch& HangupWatch::shared() {
  // Never destroyed: the waiting thread runs for the life of the process.
  static HangupWatch* w = new HangupWatch();
  return *w;
}

HangupWatch::HangupWatch() : state_(std::make_shared<State>()) {
  state_->epfd = ::epoll_create1(EPOLL_CLOEXEC);
  std::thread([this] { loop(); }).detach();
}

void HangupWatch::watch(int fd, std::shared_ptr<OneShot> done) {
  std::lock_guard lk(state_->mu);
  uint64_t id = state_->next++;
  state_->byFd[fd] = id;
  state_->byId[id] = {fd, std::move(done)};
  epoll_event ev{};
  // One report is all a watch needs; EPOLLONESHOT keeps a hung-up socket from being reported
  // again and again until its owner ends the watch.
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = id;
  ::epoll_ctl(state_->epfd, EPOLL_CTL_ADD, fd, &ev);
}

void HangupWatch::unwatch(int fd) {
  std::lock_guard lk(state_->mu);
  auto it = state_->byFd.find(fd);
  if (it == state_->byFd.end()) return;
  state_->byId.erase(it->second);
  state_->byFd.erase(it);
  // Done before the caller closes fd, so the number can never be reused while still watched.
  ::epoll_ctl(state_->epfd, EPOLL_CTL_DEL, fd, nullptr);
}

void HangupWatch::loop() {
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(state_->epfd, events, 64, -1);
    if (n < 0) continue;  // EINTR; nothing else can fail with valid arguments
    std::vector<std::shared_ptr<OneShot>> gone;
    {
      std::lock_guard lk(state_->mu);
      for (int i = 0; i < n; i++) {
        if (!(events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) continue;
        auto it = state_->byId.find(events[i].data.u64);
        if (it == state_->byId.end()) continue;
        gone.push_back(it->second.second);
      }
    }
    for (auto& done : gone) done->fire();
  }
}

}  // namespace corvane::http
