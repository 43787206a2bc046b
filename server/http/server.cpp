// The listener: one thread per connection, requests parsed by Boost.Beast from a socket whose
// every wait is bounded. This is the only file that includes Beast; keep it that way, it
// dominates the build time of the folder.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <limits>
#include <mutex>
#include <thread>

#include "base/strings.h"
#include "http/content.h"
#include "http/hangup_watch.h"
#include "http/http.h"
#include "http/socket_io.h"

namespace corvane::http {

namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;

// What the handler's unread body may still hold for the connection to be kept open: the rest is
// read and dropped. Larger leftovers close the connection instead of costing the time to read.
constexpr size_t kDrainLimit = 1 << 20;
// Bytes of body collected before they go out without an explicit flush.
constexpr size_t kWriteBuffer = 32 * 1024;

// A SyncReadStream for Beast over SocketIO: every read waits at most until the deadline.
class BoundedStream {
 public:
  explicit BoundedStream(SocketIO& io) : io_(io) {}
  void setDeadline(Clock::time_point d) { deadline_ = d; }

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
         ++it) {
      net::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      auto got = io_.readSome(static_cast<char*>(b.data()), b.size(), deadline_);
      if (!got) {
        ec = got.error().is(Errc::kTimeout) ? beast::error_code(beast::error::timeout)
                                            : beast::error_code(net::error::connection_reset);
        return 0;
      }
      if (*got == 0) {
        ec = net::error::eof;
        return 0;
      }
      ec = {};
      return *got;
    }
    ec = {};
    return 0;
  }

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  SocketIO& io_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

using Parser = bhttp::request_parser<bhttp::buffer_body>;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

std::string_view reasonOf(int status) {
  return sv(bhttp::obsolete_reason(bhttp::int_to_status(unsigned(status))));
}

// The state one connection shares between its request, body reader and response writer.
struct Exchange {
  SocketIO& io;
  BoundedStream& stream;
  beast::flat_buffer& buffer;
  Parser& parser;
  const ServerOptions& opts;
  bool headSent = false;        // the response head is on the wire
  bool expectContinue = false;  // the client waits for "100 Continue" before sending the body
  bool continueSent = false;
  bool bodyFailed = false;  // the request body broke off: the connection cannot go on
};

class BodyReader : public Reader {
 public:
  explicit BodyReader(Exchange& x) : x_(x) {}

  Result<size_t> read(char* buf, size_t n) override {
    if (n == 0 || x_.parser.is_done()) return 0;
    if (x_.bodyFailed) return tl::unexpected(error_);
    if (x_.expectContinue && !x_.continueSent && !x_.headSent) {
      x_.continueSent = true;
      auto st = x_.io.writeAll({"HTTP/1.1 100 Continue\r\n\r\n"}, x_.opts.idleTimeout);
      if (!st) return broken(st.error());
    }
    for (;;) {
      x_.parser.get().body().data = buf;
      x_.parser.get().body().size = n;
      x_.stream.setDeadline(Clock::now() + x_.opts.idleTimeout);
      beast::error_code ec;
      bhttp::read_some(x_.stream, x_.buffer, x_.parser, ec);
      size_t got = n - x_.parser.get().body().size;
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) {
        Error e{ec == beast::error::timeout ? Errc::kTimeout : Errc::kIO,
                "request body: " + ec.message()};
        if (got > 0) {  // hand over what arrived; the next read reports the break
          x_.bodyFailed = true;
          error_ = e;
          return got;
        }
        return broken(e);
      }
      if (got > 0) return got;
      if (x_.parser.is_done()) return 0;
    }
  }

 private:
  tl::unexpected<Error> broken(Error e) {
    x_.bodyFailed = true;
    error_ = e;
    return tl::unexpected(std::move(e));
  }

  Exchange& x_;
  Error error_;
};

class RequestImpl : public Request {
 public:
  explicit RequestImpl(Exchange& x)
      : reader_(x), fd_(x.io.fd()), done_(std::make_shared<OneShot>()) {}
  Reader& body() override { return reader_; }
  // The hang-up watch starts when a handler first asks for the signal: most answers never wait
  // on the client, and watching costs two epoll calls and a lock per request.
  const OneShot& done() const override {
    std::call_once(watchOnce_, [this] {
      HangupWatch::shared().watch(fd_, done_);
      watched_ = true;
    });
    return *done_;
  }
  const std::shared_ptr<OneShot>& doneSignal() const { return done_; }
  // Ends the hang-up watch, if a handler started one.
  void unwatch() {
    if (watched_) HangupWatch::shared().unwatch(fd_);
  }

 private:
  BodyReader reader_;
  int fd_;
  std::shared_ptr<OneShot> done_;
  mutable std::once_flag watchOnce_;
  mutable std::atomic<bool> watched_ = false;
};

// The HTTP date of now, for the Date header.
std::string dateNow() { return formatHTTPDate(std::chrono::system_clock::now()); }

bool validFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 127 || c == ':') return false;
  }
  return true;
}

// Header values come from handlers that may copy them from requests; a line break would let
// such a value start a header or a body of its own.
std::string safeFieldValue(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

class Writer : public ResponseWriter {
 public:
  Writer(Exchange& x, const RequestImpl& r, bool keepAlive, bool http10)
      : x_(x), req_(r), head_(r.method == "HEAD"), closeAfter_(!keepAlive), http10_(http10) {}

  HeaderMap& header() override { return header_; }

  void writeHeader(int status) override {
    if (status_ != 0) return;
    if (status < 100 || status > 999) status = 500;
    status_ = status;
  }

  bool write(std::string_view bytes) override {
    if (failed_) return false;
    if (status_ == 0) writeHeader(200);
    if (!bodyAllowed()) {
      discarded_ += bytes.size();
      return true;
    }
    buf_.append(bytes);
    if (buf_.size() >= kWriteBuffer) return flush();
    return true;
  }

  bool flush() override {
    if (failed_) return false;
    if (status_ == 0) writeHeader(200);
    if (!x_.headSent) return sendHead(false);
    return sendBody(false);
  }

  int status() const override { return status_; }

  // Completes the response after the handler returned.
  void finish() {
    if (failed_) return;
    if (status_ == 0) writeHeader(200);
    if (!x_.headSent) {
      sendHead(true);
    } else {
      sendBody(true);
    }
    if (declared_ >= 0 && sent_ != declared_) closeAfter_ = true;
  }

  // Forgets everything the handler set, when nothing has been sent yet.
  void reset() {
    header_ = HeaderMap();
    status_ = 0;
    buf_.clear();
    discarded_ = 0;
  }

  bool failed() const { return failed_; }
  bool closeAfter() const { return closeAfter_ || failed_; }

 private:
  bool bodyAllowed() const {
    return !head_ && !(status_ >= 100 && status_ < 200) && status_ != 204 && status_ != 304;
  }

  // Sends the head with whatever body is buffered. `last`: the handler is done, so a body that
  // is all in the buffer gets an exact Content-Length instead of chunks.
  bool sendHead(bool last) {
    header_.del("Transfer-Encoding");  // framing is ours to choose
    std::string cl = header_.get("Content-Length");
    if (!cl.empty()) {
      int64_t v = -1;
      auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
      if (ec != std::errc() || p != cl.data() + cl.size() || v < 0) {
        header_.del("Content-Length");
      } else if (bodyAllowed()) {
        declared_ = v;
      }
    }
    if (!bodyAllowed()) {
      if (status_ == 204 || (status_ >= 100 && status_ < 200)) header_.del("Content-Length");
      if (head_ && last && !header_.has("Content-Length") && discarded_ > 0) {
        header_.set("Content-Length", std::to_string(discarded_));
      }
    } else if (declared_ < 0) {
      if (last) {
        declared_ = int64_t(buf_.size());
        header_.set("Content-Length", std::to_string(declared_));
      } else if (!http10_) {
        chunked_ = true;
        header_.set("Transfer-Encoding", "chunked");
      } else {
        closeAfter_ = true;  // an HTTP/1.0 body without a length ends with the connection
      }
    }
    if (equalFold(header_.get("Connection"), "close")) closeAfter_ = true;
    if (closeAfter_) {
      header_.set("Connection", "close");
    } else if (http10_) {
      header_.set("Connection", "keep-alive");
    }
    if (!header_.has("Date")) header_.set("Date", dateNow());

    std::string head = "HTTP/1.1 " + std::to_string(status_);
    std::string_view reason = reasonOf(status_);
    head += ' ';
    if (reason != "<unknown-status>") head += reason;
    head += "\r\n";
    for (const auto& [k, v] : header_.all()) {
      if (!validFieldName(k)) continue;
      head += k;
      head += ": ";
      head += safeFieldValue(v);
      head += "\r\n";
    }
    head += "\r\n";
    x_.headSent = true;
    return sendBody(last, head);
  }

  // Sends the buffered body (after `head`, when given); with `last`, also the end of a
  // chunked body.
  bool sendBody(bool last, std::string_view head = {}) {
    std::string_view data = buf_;
    if (declared_ >= 0 && int64_t(data.size()) > declared_ - sent_) {
      data = data.substr(0, size_t(declared_ - sent_));  // never more than announced
      closeAfter_ = true;
    }
    Status st;
    if (chunked_) {
      char size[32];
      auto [end, ec] = std::to_chars(size, size + sizeof size, data.size(), 16);
      std::string_view sizeLine(size, end - size);
      std::string_view tail = last ? "0\r\n\r\n" : "";
      if (data.empty()) {
        st = x_.io.writeAll({head, tail}, x_.opts.idleTimeout);
      } else {
        st = x_.io.writeAll({head, sizeLine, "\r\n", data, "\r\n", tail}, x_.opts.idleTimeout);
      }
    } else {
      st = x_.io.writeAll({head, data}, x_.opts.idleTimeout);
    }
    sent_ += int64_t(data.size());
    buf_.clear();
    if (!st) {
      failed_ = true;
      req_.doneSignal()->fire();  // whoever waits on the client learns it is gone
      return false;
    }
    return true;
  }

  Exchange& x_;
  const RequestImpl& req_;
  HeaderMap header_;
  int status_ = 0;
  bool head_;
  bool closeAfter_;
  bool http10_;
  bool chunked_ = false;
  bool failed_ = false;
  int64_t declared_ = -1;  // the Content-Length sent, -1 when none
  int64_t sent_ = 0;
  size_t discarded_ = 0;  // body bytes written for a response that carries none
  std::string buf_;
};

// Answers a request that never reached a handler and ends the connection.
void refuse(SocketIO& io, const ServerOptions& opts, int status, std::string_view message) {
  std::string body = std::string(message) + "\n";
  std::string_view reason = reasonOf(status);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                     "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                     "X-Content-Type-Options: nosniff\r\nConnection: close\r\n"
                     "Date: " +
                     dateNow() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  (void)io.writeAll({head, body}, opts.idleTimeout);
}

// Splits a request target into its escaped path and query. Absolute-form targets
// ("http://host/p?q") are reduced to their path; false for a target no server could serve.
bool splitTarget(std::string_view target, std::string& rawPath, std::string& rawQuery) {
  if (target == "*") {
    rawPath = "*";
    return true;
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() && equalFold(target.substr(0, scheme.size()), scheme)) {
      size_t slash = target.find_first_of("/?", scheme.size());
      target = slash == std::string_view::npos ? "/" : target.substr(slash);
      if (target.front() == '?') return false;
      break;
    }
  }
  if (target.empty() || target.front() != '/') return false;
  size_t q = target.find('?');
  rawPath = std::string(target.substr(0, q));
  rawQuery = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  size_t hash = rawQuery.find('#');
  if (hash != std::string::npos) rawQuery.erase(hash);
  return true;
}

// Reads the rest of an unread body so the next request can follow; false when it is too
// large or broken, and the connection has to close.
bool drainBody(Exchange& x) {
  if (x.parser.is_done()) return true;
  if (x.bodyFailed) return false;
  // The client still waits for our go-ahead and may never send the body at all.
  if (x.expectContinue && !x.continueSent) return false;
  char scratch[16 * 1024];
  size_t total = 0;
  BodyReader reader(x);
  while (total <= kDrainLimit) {
    auto got = reader.read(scratch, sizeof scratch);
    if (!got) return false;
    if (*got == 0) return true;
    total += *got;
  }
  return false;
}

// Serves one connection until either side ends it.
void serveConnection(int fd, std::shared_ptr<const Handler> handler, ServerOptions opts) {
  SocketIO io(fd);
  BoundedStream stream(io);
  beast::flat_buffer buffer;
  const std::string peer = io.peerAddress();

  for (;;) {
    // An idle keep-alive connection is closed after the idle time.
    if (buffer.size() == 0 && !io.waitReadable(Clock::now() + opts.idleTimeout)) return;

    Parser parser;
    parser.header_limit(uint32_t(std::min<size_t>(opts.maxHeaderBytes, UINT32_MAX)));
    // Bodies stream to the handler, which sets its own limits. (Beast 1.74 compares the length
    // with an empty limit wrongly, so "none" is spelled as the largest number.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.setDeadline(Clock::now() + opts.headerTimeout);
    beast::error_code ec;
    bhttp::read_header(stream, buffer, parser, ec);
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == bhttp::error::partial_message) {
      return;
    }
    if (ec == bhttp::error::header_limit) {
      refuse(io, opts, 431, "request header fields too large");
      io.closeGracefully();
      return;
    }
    if (ec) {
      refuse(io, opts, 400, "bad request");
      io.closeGracefully();
      return;
    }

    Exchange x{io, stream, buffer, parser, opts};
    RequestImpl req(x);
    const auto& msg = parser.get();
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    bool decoded = false;
    if (splitTarget(req.target, req.rawPath, req.rawQuery)) {
      auto [path, ok] = percentDecode(req.rawPath);
      req.path = std::move(path);
      decoded = ok;
    }
    if (!decoded) {
      refuse(io, opts, 400, "bad request");
      io.closeGracefully();
      return;
    }
    for (const auto& f : msg) req.headers.add(sv(f.name_string()), sv(f.value()));
    req.peer = peer;
    if (auto len = parser.content_length()) req.contentLength = int64_t(*len);
    bool http10 = msg.version() < 11;
    x.expectContinue =
        !http10 && equalFold(sv(msg[bhttp::field::expect]), "100-continue") && !parser.is_done();

    Writer w(x, req, msg.keep_alive(), http10);
    bool threw = false;
    try {
      (*handler)(w, req);
    } catch (...) {
      threw = true;
    }
    req.unwatch();
    if (threw) {
      // Nothing sent yet: a plain 500. Otherwise the client has part of an answer, and only
      // cutting the connection tells it that the rest will not come.
      if (x.headSent) return;
      w.reset();
      writeError(w, 500, "internal server error");
    }
    w.finish();
    if (w.closeAfter() || !drainBody(x)) {
      if (!w.failed()) io.closeGracefully();
      return;
    }
  }
}

class ServerImpl : public Server {
 public:
  ServerImpl(int fd, std::string address, int port, ServerOptions opts)
      : fd_(fd), address_(std::move(address)), port_(port), opts_(opts) {}
  ~ServerImpl() override { close(); }

  std::string address() const override { return address_; }
  int port() const override { return port_; }

  void serve(Handler h) override {
    std::lock_guard lk(mu_);
    if (closed_ || acceptor_.joinable()) return;
    auto shared = std::make_shared<const Handler>(std::move(h));
    acceptor_ = std::thread([this, shared] { acceptLoop(shared); });
  }

  void close() override {
    std::thread t;
    {
      std::lock_guard lk(mu_);
      if (closed_) return;
      closed_ = true;
      t = std::move(acceptor_);
    }
    ::shutdown(fd_, SHUT_RDWR);  // wakes a blocked accept()
    if (t.joinable()) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
    ::close(fd_);
  }

 private:
  void acceptLoop(std::shared_ptr<const Handler> handler) {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (closed_) return;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));  // wait for a free slot
        } else if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO) {
          return;
        }
        continue;
      }
      std::thread([c, handler, opts = opts_] {
        try {
          serveConnection(c, handler, opts);
        } catch (...) {
          // Only allocation failures can land here; the connection is gone either way.
        }
      }).detach();
    }
  }

  std::mutex mu_;
  std::atomic<bool> closed_{false};
  std::thread acceptor_;
  int fd_;
  std::string address_;
  int port_;
  ServerOptions opts_;
};

std::string formatAddress(const sockaddr_storage& ss, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
    return "[" + std::string(text) + "]:" + std::to_string(port);
  }
  auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
  ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
  port = ntohs(a->sin_port);
  return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

Result<std::unique_ptr<Server>> Server::listen(const std::string& host, const std::string& port,
                                               ServerOptions opts) {
  const std::string what = "listen tcp " + host + ":" + port;
  // getaddrinfo wraps numbers past 65535 around to some other port; refuse them instead.
  bool numeric = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
  if (numeric && (port.size() > 5 || std::stoi(port) > 65535)) {
    return fail(Errc::kBadInput, what + ": invalid port");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    Error e{Errc::kBadInput, what + ": " + ::gai_strerror(rc)};
    if (rc == EAI_SYSTEM) e = errnoError(what, errno);
    return tl::unexpected(e);
  }
  Error last{Errc::kIO, what + ": no usable address"};
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = errnoError(what + ": socket", errno);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      last = errnoError(what + ": bind", errno);
      ::close(fd);
      continue;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
      last = errnoError(what, errno);
      ::close(fd);
      continue;
    }
    ::freeaddrinfo(res);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    int bound = 0;
    std::string address = formatAddress(ss, bound);
    return std::unique_ptr<Server>(new ServerImpl(fd, std::move(address), bound, opts));
  }
  ::freeaddrinfo(res);
  return tl::unexpected(last);
}

}  // namespace corvane::http
