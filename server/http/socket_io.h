// A connected socket whose every wait has a time limit. Internal to server/http: the listener
// reads requests and writes answers through it, so a silent or stuck peer can never hold a
// connection thread for longer than the limits allow.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::http {

using Clock = std::chrono::steady_clock;

class SocketIO {
 public:
  // Takes ownership of `fd` and switches it to non-blocking mode.
  explicit SocketIO(int fd);
  ~SocketIO();
  SocketIO(const SocketIO&) = delete;
  SocketIO& operator=(const SocketIO&) = delete;

  int fd() const { return fd_; }
  // "127.0.0.1:54321" / "[::1]:54321"; "" when the peer cannot be named.
  std::string peerAddress() const;

  // Waits until bytes (or the peer's close) can be read, at most until `deadline`.
  bool waitReadable(Clock::time_point deadline);
  // Reads up to n bytes, waiting at most until `deadline`. 0 means the peer closed its side.
  // Fails with kTimeout when the deadline passes, kIO for a broken connection.
  Result<size_t> readSome(char* buf, size_t n, Clock::time_point deadline);
  // Writes all pieces in order. Fails with kTimeout when the peer takes nothing for `stall`,
  // kIO when the connection broke.
  Status writeAll(std::initializer_list<std::string_view> pieces, std::chrono::milliseconds stall);

  // Ends the conversation without losing the last answer: closes our sending side, then reads
  // and drops what the peer still sends for a short while, so that the kernel does not answer
  // unread input with a reset that would destroy the answer in flight.
  void closeGracefully();

 private:
  int fd_;
};

}  // namespace corvane::http
