/*
 * Speaks HTTP/1.1 by hand over a loopback TCP socket. RawConnection keeps one buffer that fill
 * appends to after poll; readUntil, closedByPeer and readResponse all read through fill and
 * consume from the front of that buffer, so bytes past one response remain for the next call. Once
 * recv reports end of stream or an error, eof_ stays set and fill returns false from then on.
 * request sends one request with Connection: close on a fresh connection and parses one response.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace corvane::testing {

namespace {
using Clock = std::chrono::steady_clock;

// Casting to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// multimap find returns one of the values when the name repeats; an absent header reads as an
// empty string, like an empty value.
std::string RawResponse::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect the descriptor is closed, so ok() reports false and every later fill
  // returns false.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawConnection::send(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE; the
    // loop covers short writes.
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

bool RawConnection::fill(std::chrono::milliseconds limit) {
  if (eof_ || fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // Time-out or poll error returns false without setting eof_, so later calls may still read.
  if (poll(&p, 1, int(limit.count())) <= 0) return false;
  char tmp[65536];
  ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
  // Both an orderly close (0) and a receive error mark end of stream for good.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buf_.append(tmp, size_t(n));
  return true;
}

bool RawConnection::readUntil(const std::string& needle, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (buf_.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Running out of time or reaching end of stream ends the search.
    if (left.count() <= 0 || !fill(left)) return buf_.find(needle) != std::string::npos;
  }
  return true;
}

bool RawConnection::closedByPeer(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!eof_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    // fill's result is ignored; only eof_ decides, so data arriving meanwhile is buffered and
    // waiting continues until close or time-out.
    fill(left);
  }
  return true;
}

RawResponse RawConnection::readResponse(std::chrono::milliseconds limit) {
  RawResponse r;
  auto end = Clock::now() + limit;
  // One deadline shared by every stage of the response, clamped at zero so fill never gets a
  // negative time-out.
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
  };
  if (!readUntil("\r\n\r\n", left())) return r;
  size_t headEnd = buf_.find("\r\n\r\n");
  std::string head = buf_.substr(0, headEnd);
  buf_.erase(0, headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  // The code sits at characters 9 to 11, so "HTTP/1.1 200 OK" gives 200; a shorter line leaves
  // status 0.
  if (statusLine.size() >= 12) r.status = std::stoi(statusLine.substr(9, 3));
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      // Only leading spaces are stripped; trailing whitespace stays in the value.
      v.erase(0, v.find_first_not_of(' '));
      r.headers.emplace(lower(line.substr(0, colon)), v);
    }
    pos = e + 2;
  }
  // Every path of this branch returns, so Content-Length is consulted only for non-chunked
  // responses.
  if (lower(r.header("transfer-encoding")) == "chunked") {
    for (;;) {
      if (!readUntil("\r\n", left())) return r;
      size_t e = buf_.find("\r\n");
      // The size is hex and stoul stops at the first non-hex character, so "1a;ext" gives 26.
      size_t n = std::stoul(buf_.substr(0, e), nullptr, 16);
      buf_.erase(0, e + 2);
      if (n == 0) {
        // After the size-0 chunk only the text up to the next CRLF is consumed; trailer lines are
        // not parsed.
        readUntil("\r\n", left());
        buf_.erase(0, buf_.find("\r\n") + 2);
        return r;
      }
      // Waits for the chunk plus its CRLF; on time-out or close whatever arrived is appended,
      // possibly short.
      while (buf_.size() < n + 2 && fill(left())) {
      }
      r.body += buf_.substr(0, n);
      buf_.erase(0, std::min(buf_.size(), n + 2));
    }
  }
  if (!r.header("content-length").empty()) {
    size_t n = std::stoul(r.header("content-length"));
    while (buf_.size() < n && fill(left())) {
    }
    r.body = buf_.substr(0, n);
    buf_.erase(0, std::min(n, buf_.size()));
    return r;
  }
  // 204, 304 and 1xx responses carry no body, so no read until close is tried.
  if (r.status == 204 || r.status == 304 || r.status / 100 == 1) return r;
  // Otherwise the body runs to connection close or the deadline.
  while (fill(left())) {
  }
  r.body = buf_;
  buf_.clear();
  return r;
}

RawResponse request(int port, const std::string& method, const std::string& target,
                    const std::string& headers, const std::string& body) {
  RawConnection c(port);
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  // Prefixing "\n" lets the search match a Host line at the very start as well as after any line
  // break; lower-casing makes it case-insensitive.
  if (("\n" + lower(headers)).find("\nhost:") == std::string::npos)
    req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  req += headers;
  // `headers` is appended as given, so each of its lines must already end with CRLF for this line
  // to stand on its own.
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "Connection: close\r\n\r\n" + body;
  c.send(req);
  return c.readResponse();
}

}  // namespace corvane::testing
