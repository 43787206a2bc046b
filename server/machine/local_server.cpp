#include "machine/local_server.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/log.h"
#include "base/task.h"
#include "git/git.h"
#include "house/shelf_description.h"
#include "http/http.h"
#include "machine/routes.h"

namespace corvane {

namespace {
// Written once by openLocalPlace before any request can arrive; read-only afterwards.
std::string baseAddress;
std::unique_ptr<http::Server> listener;
}  // namespace

std::string localBaseAddress() { return baseAddress; }

void askForGit() {}

Status openLocalPlace() {
  const char* env = std::getenv("CORVANE_PORT");
  std::string port = (env && *env) ? env : "7333";
  auto server = http::Server::listen("127.0.0.1", port);
  if (!server) return tl::unexpected(server.error());
  listener = std::move(*server);
  baseAddress = "http://" + listener->address();
  int bound = listener->port();
  listener->serve(
      [bound](http::ResponseWriter& w, http::Request& r) { serveMachine(w, r, bound); });
  return {};
}

void serveLocal() {
  // Looking for git runs programs; it goes on beside the listener so that the address line
  // is not held up by it. A git run that comes first looks for git itself.
  spawnTask([] {
    std::string git = localGit();
    if (git.empty()) return askForGit();
    setGitPath(git);
  });

  if (auto ok = openLocalPlace(); !ok) {
    logLine("listen: " + ok.error().message);
    std::_Exit(1);
  }
  // The address line is the handshake: whoever started us waits for it on a pipe, so it
  // must leave at once rather than sit in a buffer.
  std::string line = baseAddress + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  spawnTask([] { describeShelf(localBaseAddress()); });

  // Our parent holds standard input open for as long as it wants us; its end is our end. No
  // shutdown work: open requests are cut and background tasks stop where they are.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    std::fflush(stdout);
    std::_Exit(0);
  }
}

}  // namespace corvane
