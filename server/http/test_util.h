// Helpers shared by the tests of this folder: a raw socket client that reads answers the way a
// browser would, and an in-memory response writer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "base/strings.h"
#include "http/http.h"

namespace corvane::http::testing {

// One answer as read off the wire.
struct RawResponse {
  int status = 0;
  HeaderMap headers;
  std::string body;
  bool complete = false;  // the body ended as its framing said
};

// A plain TCP connection to 127.0.0.1:port.
class RawConn {
 public:
  explicit RawConn(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConn() { close(); }
  bool connected() const { return connected_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool send(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(size_t(n));
    }
    return true;
  }

  // Reads more bytes into the pending buffer; false on timeout, close or error.
  bool fill(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(wait.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pending_.append(buf, size_t(n));
    return true;
  }

  // Waits until `text` has arrived (anywhere in what was read so far).
  bool waitFor(std::string_view text, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + wait;
    while (pending_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if (!fill(std::chrono::duration_cast<std::chrono::milliseconds>(
              end - std::chrono::steady_clock::now())) &&
          eof_) {
        return pending_.find(text) != std::string::npos;
      }
    }
    return true;
  }

  // True when the server closes the connection within `wait` (bytes sent meanwhile are kept).
  bool closedWithin(std::chrono::milliseconds wait) {
    auto end = std::chrono::steady_clock::now() + wait;
    while (!eof_ && std::chrono::steady_clock::now() < end) {
      fill(std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                 std::chrono::steady_clock::now()));
    }
    return eof_;
  }

  // Reads one whole answer. `head`: the request was HEAD, so no body follows.
  RawResponse read(bool head = false) {
    RawResponse r;
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return r;
    }
    std::string headText = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    std::vector<std::string> lines = split(headText, '\n');
    std::vector<std::string> first = fields(lines[0]);
    if (first.size() >= 2) r.status = std::atoi(first[1].c_str());
    for (size_t i = 1; i < lines.size(); i++) {
      std::string_view l = trim(lines[i]);
      size_t c = l.find(':');
      if (c != std::string_view::npos) r.headers.add(trim(l.substr(0, c)), trim(l.substr(c + 1)));
    }
    if (head || r.status == 304 || r.status == 204 || r.status / 100 == 1) {
      r.complete = true;
      return r;
    }
    if (equalFold(r.headers.get("Transfer-Encoding"), "chunked")) {
      for (;;) {
        size_t eol;
        while ((eol = pending_.find("\r\n")) == std::string::npos) {
          if (!fill()) return r;
        }
        size_t size = std::stoul(pending_.substr(0, eol), nullptr, 16);
        while (pending_.size() < eol + 2 + size + 2) {
          if (!fill()) return r;
        }
        r.body += pending_.substr(eol + 2, size);
        pending_.erase(0, eol + 2 + size + 2);
        if (size == 0) {
          r.complete = true;
          return r;
        }
      }
    }
    if (r.headers.has("Content-Length")) {
      size_t want = std::stoul(r.headers.get("Content-Length"));
      while (pending_.size() < want) {
        if (!fill()) return r;
      }
      r.body = pending_.substr(0, want);
      pending_.erase(0, want);
      r.complete = true;
      return r;
    }
    while (fill()) {
    }
    r.body = pending_;
    pending_.clear();
    r.complete = eof_;
    return r;
  }

  std::string& pending() { return pending_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string pending_;
};

// A request built by a test, for code that takes a Request without a connection behind it.
class FakeRequest : public Request {
 public:
  explicit FakeRequest(std::string m = "GET", std::string body = "")
      : bodyText_(std::move(body)), reader_(bodyText_) {
    method = std::move(m);
  }
  Reader& body() override { return reader_; }
  const OneShot& done() const override { return done_; }
  OneShot done_;

 private:
  std::string bodyText_;
  StringReader reader_;
};

// Records what a handler answers. bodyNow() may be called while a handler writes on another
// thread; the other readers are for after the handler returned.
class RecordingWriter : public ResponseWriter {
 public:
  HeaderMap& header() override { return header_; }
  void writeHeader(int s) override {
    std::lock_guard lk(mu_);
    if (status_ == 0) {
      status_ = s;
      sentHeader_ = header_;
    }
  }
  bool write(std::string_view b) override {
    if (status() == 0) writeHeader(200);
    std::lock_guard lk(mu_);
    body_.append(b);
    return true;
  }
  bool flush() override { return true; }
  int status() const override {
    std::lock_guard lk(mu_);
    return status_;
  }

  const std::string& body() const { return body_; }
  std::string bodyNow() const {
    std::lock_guard lk(mu_);
    return body_;
  }
  // The headers as they were when the status was written.
  const HeaderMap& sent() const { return sentHeader_; }

 private:
  mutable std::mutex mu_;
  HeaderMap header_, sentHeader_;
  int status_ = 0;
  std::string body_;
};

}  // namespace corvane::http::testing
