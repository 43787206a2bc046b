/*
 * Runs the plim command: the words become a list of requests, the place's base address comes from
 * PLIM_AT or from asking the machine server's /open, and each request is then sent in order.
 * Answer bodies stream to standard output when the status is below 300 and to standard error
 * otherwise. The first request that fails ends the run with 1, so later requests are not sent.
 * PLIM_TOKEN, when set, goes unchanged on every request as the Authorization header, including the
 * /open request.
 */
#include "cli/plim.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/strings.h"
#include "cli/plim_words.h"
#include "http/client.h"
#include "repo/ids.h"

namespace corvane::cli {

namespace {

// An unset variable and an empty one both give "", so callers treat them alike (for example an
// empty PLIM_AT still looks the place up).
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Writes all of `bytes` to a descriptor; false when it can no longer be written (a closed pipe).
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried; any other error, or a write of zero bytes,
    // counts as the descriptor being gone.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Adds a newline only when the text lacks one; a failed write to standard error is ignored.
void sayError(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  writeAll(STDERR_FILENO, line);
}

// Standard input as a request body; remembers a failure so it is told apart from a server that
// went away.
class StdinReader : public Reader {
 public:
  Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, buf, n);
      // Zero means end of input and is passed on as an empty read, not as a failure.
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      // Kept so send() can report the input's own error after fetch returns, instead of blaming
      // the connection.
      failed_ = errnoError("standard input", errno);
      return tl::unexpected(*failed_);
    }
  }
  const std::optional<Error>& failed() const { return failed_; }

 private:
  std::optional<Error> failed_;
};

// A base address the requests can be built on: "http://" or "https://" and a host.
Status usableBase(const std::string& base) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (base.rfind(scheme, 0) == 0 && base.size() > scheme.size() && base[scheme.size()] != '/') {
      return {};
    }
  }
  return fail(Errc::kBadInput, "plim: unusable address \"" + base + "\"");
}

http::ClientRequest baseRequest(const std::string& token) {
  http::ClientRequest req;
  // The token is sent exactly as given; an empty token sends no header.
  if (!token.empty()) req.headers.set("Authorization", token);
  return req;
}

// Asks the machine server which place holds the working directory. Returns the place's base
// address, or the exit status when that failed (its message already written).
Result<std::string> findPlace(const std::string& token) {
  std::string machine = withoutTrailingSlashes(machineAddress());
  // A malformed machine address fails here with kBadInput, before any connection is tried.
  if (auto ok = usableBase(machine); !ok) return tl::unexpected(ok.error());
  // A working directory that is gone (removed under us) is no place; the server says so.
  std::string here;
  // getcwd with a null buffer allocates the string, which must be freed; on failure `here` stays
  // empty and the server receives an empty body.
  if (char* cwd = ::getcwd(nullptr, 0)) {
    here = cwd;
    std::free(cwd);
  }

  http::ClientRequest req = baseRequest(token);
  req.method = "POST";
  req.url = machine + "/open";
  req.headers.set("Content-Type", "text/plain");
  StringReader body(here);
  req.body = &body;
  req.bodyLength = static_cast<int64_t>(here.size());
  // The whole answer is read, up to 1 << 20 = 1048576 bytes.
  auto got = http::fetchAll(req, 1 << 20);
  if (!got) {
    // kBadInput keeps its own message; every other transport failure is reported as "plim isn't
    // running".
    if (got.error().is(Errc::kBadInput)) return tl::unexpected(got.error());
    return fail(Errc::kIO, "plim isn't running");
  }
  // Any status but 200, for example 404 or 500, is reported as "not a plim folder".
  if (got->head.status != 200) return fail(Errc::kNoSuchPath, "not a plim folder");
  // The body is trimmed, so a trailing newline from the server does not end up in the URL.
  return std::string(trim(got->body));
}

// Sends one request and copies its answer out. Returns the exit status so far: 0 to go on.
int send(const std::string& place, const PlimRequest& pr, const std::string& token) {
  http::ClientRequest req = baseRequest(token);
  req.method = pr.method;
  std::string_view path = pr.path;
  // "/notes.md" and "notes.md" both give place + "/notes.md".
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  req.url = place + "/" + escapePath(path);
  req.headers.set("Accept", pr.watch ? "text/event-stream" : "application/json");
  if (!pr.base.empty()) req.headers.set("Base", pr.base);
  StringReader text(pr.body);
  StdinReader input;
  // No bodyLength is set for standard input, because its size is not known in advance.
  if (pr.body == "-") {
    req.body = &input;
  } else if (!pr.body.empty()) {
    req.body = &text;
    req.bodyLength = static_cast<int64_t>(pr.body.size());
  }

  // `status` stays 0 until the head callback runs, which is how a failure before any answer is
  // told apart from a broken answer below.
  int status = 0;
  bool endsInLine = true, outputGone = false;
  auto got = http::fetch(
      req, [&](const http::ClientResponse& head) { status = head.status; },
      [&](std::string_view piece) {
        // Empty pieces are skipped, so `endsInLine` always reflects the last byte actually
        // written.
        if (piece.empty()) return true;
        endsInLine = piece.back() == '\n';
        if (!writeAll(status < 300 ? STDOUT_FILENO : STDERR_FILENO, piece)) {
          outputGone = true;
          // Returning false stops the fetch; the output is gone, so reading further is pointless.
          return false;
        }
        return true;
      });
  // Checked first: a failed standard input can also make the fetch fail, and its own message is
  // the useful one.
  if (input.failed()) return sayError("plim: " + input.failed()->message), 1;
  // No message: the closed output is the only failure.
  if (outputGone) return 1;
  if (!got) {
    // Before an answer began, a failure means nobody listens there; after, the answer broke
    // off and what was written is not all there is.
    if (status == 0 && !got.error().is(Errc::kBadInput) && !got.error().is(Errc::kNotFound)) {
      sayError("plim isn't running");
    } else {
      sayError("plim: " + got.error().message);
    }
    return 1;
  }
  if (got->status >= 300) {
    // Keeps the status line on its own line: a body "conflict" without a newline gives
    // "conflict\n409 Conflict\n" on standard error.
    if (!endsInLine) writeAll(STDERR_FILENO, "\n");
    sayError(statusText(got->status));
    return 1;
  }
  return 0;
}

// Wall-clock milliseconds since the epoch; plimRequests uses this one value for every timestamp
// and message path in the run.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// When HOME is unset, the file is skipped; when the file is missing or unreadable, `text` is empty
// and the port rule applies.
std::string machineAddress() {
  std::string home = env("HOME");
  if (!home.empty()) {
    std::ifstream f(home + "/Corvane/.machine", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that holds only white space counts as absent.
    if (auto t = trim(text); !t.empty()) return std::string(t);
  }
  std::string port = env("CORVANE_PORT");
  // The port is pasted in as written, without any check.
  return "http://127.0.0.1:" + (port.empty() ? std::string("7333") : port);
}

std::string statusText(int status) {
  static const std::pair<int, const char*> kReasons[] = {{300, "Multiple Choices"},
                                                         {301, "Moved Permanently"},
                                                         {302, "Found"},
                                                         {303, "See Other"},
                                                         {304, "Not Modified"},
                                                         {307, "Temporary Redirect"},
                                                         {308, "Permanent Redirect"},
                                                         {400, "Bad Request"},
                                                         {401, "Unauthorized"},
                                                         {402, "Payment Required"},
                                                         {403, "Forbidden"},
                                                         {404, "Not Found"},
                                                         {405, "Method Not Allowed"},
                                                         {406, "Not Acceptable"},
                                                         {408, "Request Timeout"},
                                                         {409, "Conflict"},
                                                         {410, "Gone"},
                                                         {411, "Length Required"},
                                                         {412, "Precondition Failed"},
                                                         {413, "Request Entity Too Large"},
                                                         {415, "Unsupported Media Type"},
                                                         {416, "Requested Range Not Satisfiable"},
                                                         {422, "Unprocessable Entity"},
                                                         {423, "Locked"},
                                                         {428, "Precondition Required"},
                                                         {429, "Too Many Requests"},
                                                         {500, "Internal Server Error"},
                                                         {501, "Not Implemented"},
                                                         {502, "Bad Gateway"},
                                                         {503, "Service Unavailable"},
                                                         {504, "Gateway Timeout"},
                                                         {507, "Insufficient Storage"}};
  // Linear search over the table; an unknown code returns the bare number, for example 599 gives
  // "599".
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status);
}

int plim(int argc, char** argv) {
  // A reader that closes the pipe early ends us with a failure, not with a signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv, argv + argc);
  auto requests = plimRequests(words, nowMs(), newRepoID);
  // The comma operator writes the usage or error text and then returns 1.
  if (!requests) return sayError(requests.error().message), 1;

  std::string token = env("PLIM_TOKEN");
  // A set PLIM_AT skips the machine server entirely.
  std::string place = env("PLIM_AT");
  if (place.empty()) {
    auto found = findPlace(token);
    if (!found) return sayError(found.error().message), 1;
    place = *found;
  }
  place = withoutTrailingSlashes(place);
  // Checked again after the slashes are stripped, because PLIM_AT has not been checked yet.
  if (auto ok = usableBase(place); !ok) return sayError(ok.error().message), 1;

  // Sent in order: "chat" creates its chat file before its first message, and a failure on the
  // first stops the second.
  for (const PlimRequest& r : *requests) {
    if (int code = send(place, r, token); code != 0) return code;
  }
  return 0;
}

}  // namespace corvane::cli
