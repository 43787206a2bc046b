// Notices clients that went away while their handler runs. Internal to server/http.
#pragma once

#include <memory>

#include "base/signal.h"

namespace corvane::http {

// One process-wide thread waits (epoll) on the sockets of all running handlers for a hang-up
// (the peer closed or reset the connection) and fires the request's done signal. Starting and
// stopping a watch are single epoll_ctl calls that never wake that thread, so the watch costs
// a busy keep-alive connection almost nothing per request. Only hang-ups count:
// bytes of a pipelined next request are ordinary input and leave the signal alone.
// Thread-safe.
class HangupWatch {
 public:
  static HangupWatch& shared();

  // Starts watching `fd` until unwatch(fd). The caller keeps fd open until then.
  void watch(int fd, std::shared_ptr<OneShot> done);
  void unwatch(int fd);

 private:
  HangupWatch();
  void loop();

  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::http
