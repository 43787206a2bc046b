// Live places under load.
//  (a) change to event: another process writes a file in a watched place of 10,000 files; the
//      time until the "tree" event naming it reaches a follower of the place's stream, over the
//      real machine server, next to the fixed delays of a 1-second poller and a 10-second
//      file-sync watcher.
//  (b) fan-out: 500 followers of one stream served over HTTP in this process, 1,000 events; the
//      p99 delivery latency and the events delivered per second.
// Usage: bench_live [writes] [followers] [events]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/http.h"
#include "live/events.h"
#include "live/stream.h"
#include "support/child.h"
#include "support/raw_http.h"

using namespace corvane;
using namespace corvane::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

int changeToEvent(int writes) {
  fs::path tmp = fs::temp_directory_path() / ("bench-live-" + std::to_string(getpid()));
  fs::path place = tmp / "place";
  fs::create_directories(place);
  // 100 folders of 100 files; the writes land at the top, so each event lists a small folder.
  for (int d = 0; d < 100; d++) {
    fs::create_directories(place / ("d" + std::to_string(d)));
    for (int f = 0; f < 100; f++)
      std::ofstream(place / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt")) << f;
  }
  std::string q = "'" + place.string() + "'";
  run("cd " + q +
      " && git init -q -b main && git remote add corvane https://example.invalid/x.git"
      " && git add -A && git -c user.name=B -c user.email=b@example.com commit -qm files");

  // BENCH_CORVANE names another server binary, to compare two builds on one machine state.
  const char* bin = std::getenv("BENCH_CORVANE");
  Child server({bin && *bin ? bin : CORVANE_BIN, "serve"},
               {"CORVANE_PORT=0", "HOME=" + tmp.string()});
  auto line = server.readLine();
  if (!line) return std::fprintf(stderr, "server did not start\n"), 1;
  int port = std::stoi(line->substr(line->rfind(':') + 1));
  auto opened = request(port, "POST", "/open", "", place.string());
  std::string base = opened.body.substr(line->size()) + "/";

  RawConnection follower(port);
  follower.send("GET " + base + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nAccept: text/event-stream\r\n\r\n");
  if (!follower.readUntil("\"connected\"", std::chrono::seconds(10)))
    return std::fprintf(stderr, "no stream\n"), 1;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let the first scan settle

  std::vector<double> lat;
  for (int i = 0; i < writes; i++) {
    std::string name = "w" + std::to_string(i) + ".txt";
    auto t0 = Clock::now();
    std::ofstream(place / name) << i;
    if (!follower.readUntil(name, std::chrono::seconds(10))) {
      std::fprintf(stderr, "no event for %s\n", name.c_str());
      continue;
    }
    lat.push_back(ms(Clock::now() - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server.closeStdin();
  server.wait();
  fs::remove_all(tmp);
  std::printf(
      "(a) change to event, %zu writes in a place of 10,000 files: median %.1f ms, p99 %.1f "
      "ms (goal median <= 100 ms)\n",
      lat.size(), percentile(lat, 0.5), percentile(lat, 0.99));
  std::printf(
      "    for comparison: a 1-second poller waits 500 ms on average, a 10-second sync "
      "watcher 5,000 ms\n");
  return 0;
}

int fanOut(int followers, int events) {
  auto server = http::Server::listen("127.0.0.1", "0");
  if (!server) return 1;
  const std::string stream = "bench-fan-out";
  // Captured by value: connection threads may still be ending their streams after this
  // function has returned.
  (*server)->serve([stream](http::ResponseWriter& w, http::Request& r) {
    serveStream(w, r, stream, "you", "");
  });
  int port = (*server)->port();
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < followers; i++) {
    conns.push_back(std::make_unique<RawConnection>(port));
    conns.back()->send("GET / HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
  }
  for (auto& c : conns) c->readUntil("\"connected\"", std::chrono::seconds(10));

  auto start = Clock::now();
  std::thread producer([&] {
    for (int i = 0; i < events; i++) {
      int64_t t =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      emit(stream, "bench", nlohmann::json{{"t", t}});
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  // One reader polls every follower and stamps each record as it arrives.
  std::vector<double> lat;
  std::vector<std::string> pending(followers);
  std::vector<int> seen(followers, 0);
  size_t want = size_t(followers) * size_t(events), got = 0;
  std::vector<pollfd> fds;
  for (auto& c : conns) fds.push_back({c->fd(), POLLIN, 0});
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (got < want && Clock::now() < deadline) {
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < fds.size(); i++) {
      if (!(fds[i].revents & POLLIN)) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) continue;
      pending[i].append(buf, size_t(n));
      double now = ms(Clock::now() - start);
      size_t at;
      while ((at = pending[i].find("\"t\":")) != std::string::npos) {
        double t = std::strtod(pending[i].c_str() + at + 4, nullptr) / 1000.0;
        size_t end = pending[i].find('\n', at);
        if (end == std::string::npos) break;
        pending[i].erase(0, end + 1);
        lat.push_back(now - t);
        seen[i]++;
        got++;
      }
    }
  }
  double elapsed = ms(Clock::now() - start);
  producer.join();
  size_t lost = want - got;
  std::printf(
      "(b) fan-out, %d followers x %d events: p99 %.1f ms, median %.1f ms, %.0f events "
      "delivered/s, %zu lost (goal p99 <= 100 ms, nothing lost)\n",
      followers, events, percentile(lat, 0.99), percentile(lat, 0.5),
      double(got) / (elapsed / 1000.0), lost);
  for (auto& c : conns) c->close();
  (*server)->close();
  // Connection threads may still hold the server while they end; the process ends soon anyway.
  server->release();
  return lost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int writes = argc > 1 ? std::atoi(argv[1]) : 200;
  int followers = argc > 2 ? std::atoi(argv[2]) : 500;
  int events = argc > 3 ? std::atoi(argv[3]) : 1000;
  int rc = changeToEvent(writes);
  return fanOut(followers, events) | rc;
}
