/*
 * Keeps the home folder's description files in step with the server that runs now. describeShelf
 * reads the address recorded in ".machine" and asks answered whether a different live server still
 * holds it; answered parses that address with hostOf and tries each resolved address through
 * connects. When the record is this server's own, or nobody answers, describeShelf removes the
 * older files and rewrites ".machine". It then builds "CLAUDE.md" from the client's "prompt.md"
 * through agentInstructions, using a launcher made from ownExecutable. Every file operation's
 * result is discarded.
 */
#include "house/shelf_description.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/client_files.h"
#include "base/io.h"
#include "base/os_files.h"
#include "base/strings.h"
#include "base/write_atomic.h"
#include "repo/ids.h"

namespace corvane {

namespace {

constexpr std::string_view kFirstParagraph =
    "Each folder here is an account, `@<its name>`, and the folders inside it are its places.";

// A missing or unreadable file leaves the stream failed, so the iterator range is empty and the
// result is "".
std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct HostPort {
  std::string host, port;
};

// The host part of an http(s) URL; nothing when the text is no such URL or has no host.
std::optional<HostPort> hostOf(std::string_view url) {
  std::string port;
  if (url.rfind("http://", 0) == 0) {
    url.remove_prefix(7);
    port = "80";
  } else if (url.rfind("https://", 0) == 0) {
    url.remove_prefix(8);
    port = "443";
  } else {
    return std::nullopt;
  }
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  // The last '@' ends any credentials, which play no part in the probe.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // A bracketed literal such as "[::1]:9000" gives host "::1" and port "9000"; the colons inside
  // the brackets are not taken as the port separator.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      if (rest.size() > 1) port = std::string(rest.substr(1));
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    if (colon + 1 < authority.size()) port = std::string(authority.substr(colon + 1));
  }
  if (host.empty()) return std::nullopt;
  // A port such as "ab" is rejected before getaddrinfo ever sees it.
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return HostPort{std::string(host), port};
}

// Whether a TCP connection to one resolved address opens before `deadline`.
bool connects(const addrinfo& ai, std::chrono::steady_clock::time_point deadline) {
  // Non-blocking, so connect returns at once with EINPROGRESS and the wait is bounded by poll
  // against the deadline.
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    // The loop repeats only when poll is interrupted by a signal; the remaining time is recomputed
    // on each pass, so the caller's deadline still holds.
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      int err = 0;
      socklen_t len = sizeof err;
      // A writable socket is not yet a success; SO_ERROR carries the outcome of the connect.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      break;
    }
  }
  ::close(fd);
  return ok;
}

// The path of this program, or "" when it can't be told.
std::string ownExecutable() {
  // readlink does not add a terminator. A result filling the whole buffer may be truncated, so it
  // counts as unknown.
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// Replaces the file whole with mode 0644; a failed write is ignored.
void writeWhole(const std::string& path, std::string_view text) {
  StringReader in(text);
  (void)writeAtomic(path, in, 0644);
}

std::string_view withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

// An empty result makes describeShelf do nothing at all.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/Corvane";
}

bool answered(const std::string& file) {
  std::string text = readText(file);
  auto hp = hostOf(trim(text));
  if (!hp) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* list = nullptr;
  // AF_UNSPEC lets both IPv4 and IPv6 results be tried. A lookup failure counts as no live server.
  if (::getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &list) != 0) return false;
  // One deadline is shared by every address, so the whole probe takes about a second at most, not
  // a second per address.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool ok = false;
  for (addrinfo* ai = list; ai && !ok; ai = ai->ai_next) ok = connects(*ai, deadline);
  ::freeaddrinfo(list);
  return ok;
}

std::string agentInstructions(std::string_view prompt, std::string_view launcher) {
  std::string out(kFirstParagraph);
  out += "\n\n";
  out.reserve(out.size() + prompt.size());
  size_t from = 0;
  // Each "`plim" becomes a backtick plus the launcher, and the search resumes after those five
  // characters. "``plim``" is rewritten through its second backtick, while a bare "plim aloud"
  // stays as it is.
  for (size_t at; (at = prompt.find("`plim", from)) != std::string_view::npos; from = at + 5) {
    out.append(prompt.substr(from, at - from));
    out += '`';
    out.append(launcher);
  }
  // Copies the tail after the last match, or the whole prompt when nothing matched.
  out.append(prompt.substr(from));
  return out;
}

void describeShelf(const std::string& localAddress) {
  std::string folder = homeFolder();
  if (folder.empty()) return;
  (void)makeDirs(folder, 0755);
  const std::string machine = folder + "/.machine";
  // Another live server keeps its description. Our own record (a restart on the same port) is
  // written again, so the instructions follow the program that now runs.
  if (withoutTrailingSlashes(trim(readText(machine))) != withoutTrailingSlashes(localAddress) &&
      answered(machine)) {
    return;
  }
  // The old files are removed before the new ones are written; each removal that fails is ignored.
  for (const char* old : {"plim", "plim.cmd", "AGENTS.md"})
    (void)removeIfExists(folder + "/" + old);
  // The trailing newline is harmless, because readers trim the content.
  writeWhole(machine, localAddress + "\n");

  std::string exe = ownExecutable();
  // Without a path of our own the bare command word stays, as a link named plim would run it.
  std::string launcher = exe.empty() ? std::string("plim") : "\"" + exe + "\" plim";
  // Without a "prompt.md", the instructions hold only the first paragraph and an empty line.
  auto prompt = client().read("prompt.md");
  writeWhole(folder + "/CLAUDE.md", agentInstructions(prompt ? *prompt : "", launcher));
}

}  // namespace corvane
