// A stand-in for the cloud service that process-level tests and benchmarks point
// CORVANE_CLOUD at. It prints its address as its first line and ends with its standard input.
//   any path            echo of method, escaped path, query, headers and body as JSON, with
//                       the CORS headers a real cloud sends (the forwarder must drop them)
//   /api/stream...      a server-sent event stream: one event at once, a second after
//                       "hold" milliseconds (query), then the end
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/io.h"
#include "http/http.h"
#include "http/json_out.h"

using namespace corvane;

namespace {

void stream(http::ResponseWriter& w, http::Request& r) {
  long hold = 30000;
  for (const auto& [k, v] : http::parseQuery(r.rawQuery))
    if (k == "hold") hold = std::strtol(v.c_str(), nullptr, 10);
  w.header().set("Content-Type", "text/event-stream");
  w.header().set("Cache-Control", "no-cache");
  w.header().set("Access-Control-Allow-Origin", "*");
  w.writeHeader(200);
  w.write("data: {\"type\":\"first\"}\n\n");
  w.flush();
  if (r.done().waitFor(std::chrono::milliseconds(hold))) return;
  w.write("data: {\"type\":\"last\"}\n\n");
  w.flush();
}

void echo(http::ResponseWriter& w, http::Request& r) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [k, v] : r.headers.all()) headers.push_back({k, v});
  auto body = readAll(r.body(), 64 << 20);
  nlohmann::ordered_json out = {{"method", r.method},
                                {"path", r.rawPath},
                                {"query", r.rawQuery},
                                {"headers", headers},
                                {"body", body ? *body : std::string("<unreadable>")}};
  w.header().set("Access-Control-Allow-Origin", "*");
  w.header().set("Access-Control-Allow-Credentials", "true");
  w.header().set("X-Cloud", "yes");
  http::writeJSON(w, out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string port = argc > 1 ? argv[1] : "0";
  auto server = http::Server::listen("127.0.0.1", port);
  if (!server) {
    std::fprintf(stderr, "fake cloud: %s\n", server.error().message.c_str());
    return 1;
  }
  (*server)->serve([](http::ResponseWriter& w, http::Request& r) {
    if (r.rawPath.rfind("/api/stream", 0) == 0)
      stream(w, r);
    else
      echo(w, r);
  });
  std::printf("http://%s\n", (*server)->address().c_str());
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  std::_Exit(0);
}
