// The HTTP transport's plain interface: a request, a response writer and a listener. Nothing of
// Boost.Beast leaks out of this folder; handlers see only these types.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "base/signal.h"

namespace corvane::http {

// Header fields in arrival order. Names compare case-insensitively; a name may repeat.
class HeaderMap {
 public:
  // The first value of the name, or "" when absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every value of the name with this one.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// One request as a handler sees it. The body is read through body(); the done signal fires
// when the client goes away (closed or reset connection), at the latest about a second after
// it happened, so streaming handlers can wait on it instead of polling.
class Request {
 public:
  virtual ~Request() = default;

  std::string method;    // as sent: "GET", "MOVE", ...
  std::string target;    // the request target exactly as sent: escaped path and query
  std::string rawPath;   // the escaped path part of target
  std::string path;      // rawPath percent-decoded
  std::string rawQuery;  // after "?", without it; "" when none
  HeaderMap headers;
  std::string peer;            // "127.0.0.1:54321"
  int64_t contentLength = -1;  // -1 when unknown (chunked) or no body

  // The request body. Reading past what the client sent returns 0 (end).
  virtual Reader& body() = 0;
  virtual const OneShot& done() const = 0;
};

// Builds a response the way a handler thinks of it: set headers, then the status, then bytes.
// A body written without a Content-Length header is sent chunked; flush() pushes what is
// buffered to the client at once (server-sent events). The first write sends the header with
// status 200 when writeHeader was not called. write/flush return false once the client is gone.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual HeaderMap& header() = 0;
  virtual void writeHeader(int status) = 0;
  virtual bool write(std::string_view bytes) = 0;
  virtual bool flush() = 0;
  // The status written so far, 0 before writeHeader.
  virtual int status() const = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

struct ServerOptions {
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};  // keep-alive wait
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(30)};
  size_t maxHeaderBytes = 64 * 1024;  // larger: 431
};

// A listening TCP socket with one thread per connection. The socket listens as soon as
// listen() returns, so clients that connect before serve() are queued, not refused.
class Server {
 public:
  virtual ~Server() = default;
  // Binds host:port. port is used verbatim ("0" lets the system choose).
  static Result<std::unique_ptr<Server>> listen(const std::string& host, const std::string& port,
                                                ServerOptions opts = {});
  // "127.0.0.1:7333": the address actually bound.
  virtual std::string address() const = 0;
  virtual int port() const = 0;
  // Accepts connections on a background thread and hands every request to `h`. An exception
  // escaping `h` becomes a 500 answer when nothing was written yet.
  virtual void serve(Handler h) = 0;
  // Stops accepting. Connections in flight finish on their own threads.
  virtual void close() = 0;
};

// The plain-text error answer every handler uses: status, "Content-Type"
// "text/plain; charset=utf-8", "X-Content-Type-Options" "nosniff", message + "\n".
void writeError(ResponseWriter& w, int status, std::string_view message);

// Sends a 301 (or `status`) redirect to `location`.
void redirect(ResponseWriter& w, const Request& r, std::string_view location, int status = 301);

// Percent-decodes; "+" stays as it is. ok=false for a bad escape.
std::pair<std::string, bool> percentDecode(std::string_view s);
// Escapes a path for use in a URL: every byte but unreserved characters and "/" becomes %XX.
std::string escapePath(std::string_view s);
// Parses "a=1&b=2" into pairs in order; pairs that cannot be decoded are dropped.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view q);

}  // namespace corvane::http
