/*
 * Wraps a connected socket in non-blocking mode so every read and write can give up at a time
 * limit. A recv or sendmsg that would block falls to waitFor, which polls until the fd is ready or
 * time runs out, and then the call is retried. readSome takes an absolute deadline. writeAll takes
 * a stall time that restarts at each wait, so a slow but moving peer is not cut off.
 * closeGracefully reuses readSome to drain input after shutting down the sending side.
 */
#include "http/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace corvane::http {

namespace {

int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Rounds the remaining time up by a millisecond so poll does not wake just short of the
  // deadline: for 2.4 ms left the cast gives 2 and poll waits 3. The cap keeps the value within
  // int.
  return int(std::min<int64_t>(left.count() + 1, 1 << 30));
}

// Waits for `events` on fd; false when the deadline passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, msUntil(deadline));
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    // Reports readiness on a poll error so the recv or sendmsg that follows fails with its own
    // errno.
    if (n < 0) return true;  // let the following call report the error
    if (Clock::now() >= deadline) return false;
  }
}

}  // namespace

SocketIO::SocketIO(int fd) : fd_(fd) {
  int flags = ::fcntl(fd_, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  // Answers are collected into whole writes already; waiting for acknowledgements before the
  // next small write (Nagle) would only add the peer's delayed-ACK time to pipelined answers.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SocketIO::~SocketIO() { ::close(fd_); }

std::string SocketIO::peerAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return "";
}

bool SocketIO::waitReadable(Clock::time_point deadline) { return waitFor(fd_, POLLIN, deadline); }

Result<size_t> SocketIO::readSome(char* buf, size_t n, Clock::time_point deadline) {
  for (;;) {
    ssize_t got = ::recv(fd_, buf, n, 0);
    if (got >= 0) return size_t(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return tl::unexpected(errnoError("read", errno));
    if (!waitFor(fd_, POLLIN, deadline)) return fail(Errc::kTimeout, "read: timed out");
  }
}

Status SocketIO::writeAll(std::initializer_list<std::string_view> pieces,
                          std::chrono::milliseconds stall) {
  std::vector<iovec> iov;
  for (std::string_view p : pieces) {
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  }
  size_t first = 0;
  while (first < iov.size()) {
    msghdr msg{};
    msg.msg_iov = &iov[first];
    // sendmsg takes at most IOV_MAX entries per call; the remaining pieces go out in later rounds
    // of the loop.
    msg.msg_iovlen = std::min<size_t>(iov.size() - first, IOV_MAX);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    ssize_t put = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return tl::unexpected(errnoError("write", errno));
      if (!waitFor(fd_, POLLOUT, Clock::now() + stall))
        return fail(Errc::kTimeout, "write: timed out");
      continue;
    }
    size_t left = size_t(put);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (left > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return {};
}

void SocketIO::closeGracefully() {
  ::shutdown(fd_, SHUT_WR);
  // Read until the peer closes too, for a moment and a bounded amount at most.
  auto deadline = Clock::now() + std::chrono::milliseconds(500);
  char scratch[16 * 1024];
  size_t total = 0;
  // Caps the drain at 1 MiB; together with the 500 ms deadline this bounds how long a peer that
  // keeps sending can hold up the close.
  while (total < (1 << 20)) {
    auto got = readSome(scratch, sizeof scratch, deadline);
    if (!got || *got == 0) break;
    total += *got;
  }
}

}  // namespace corvane::http
