// Start-up cost of the machine server next to nginx's in the same run: time from exec to the
// address line (corvane) and to the first accepted connection (nginx), and corvane's resident
// memory once idle. Usage: bench_startup [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"

using namespace corvane::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// v is taken by copy, so sorting leaves the caller's vector as it was. For an even count this
// takes the upper middle: 4 values give index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process's /proc status file has a line like "VmRSS:    8124 kB". stol skips the spaces and
// stops at " kB", giving 8124. The result is -1 when no such line is read.
long rssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A fresh socket is made and closed on each probe, so every call is an independent connection
// attempt.
bool connects(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// The first executable candidate wins; an empty result skips the nginx half entirely.
std::string findNginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  std::vector<double> ours, theirs;
  long rss = -1;
  fs::path tmp = fs::temp_directory_path() / ("bench-startup-" + std::to_string(getpid()));
  fs::create_directories(tmp);

  for (int i = 0; i < runs; i++) {
    auto t0 = Clock::now();
    // t1 is taken after readLine, so the time covers exec up to the server's first output line.
    Child c({CORVANE_BIN, "serve"}, {"CORVANE_PORT=0", "HOME=" + tmp.string()});
    auto line = c.readLine();
    auto t1 = Clock::now();
    if (!line) {
      std::fprintf(stderr, "corvane did not start\n");
      return 1;
    }
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // Only the last run is sampled, after half a second, so the memory reading is of an idle
    // server.
    if (i == runs - 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      rss = rssKiB(c.pid());
    }
    // wait comes after closeStdin, so the next run starts only once this child has been reaped.
    c.closeStdin();
    c.wait();
  }

  std::string nginx = findNginx();
  if (!nginx.empty()) {
    for (int i = 0; i < runs; i++) {
      // Each run gets a new free port and config. daemon off and master_process off keep nginx as
      // the one foreground child. Every path points under tmp, so nothing is written elsewhere.
      int port = freePort();
      fs::path conf = tmp / "nginx.conf";
      std::ofstream(conf) << "daemon off; master_process off; pid " << (tmp / "nginx.pid").string()
                          << "; error_log " << (tmp / "error.log").string()
                          << "; events { worker_connections 64; } http { access_log off; "
                          << "client_body_temp_path " << tmp.string()
                          << "; server { listen 127.0.0.1:" << port << "; root " << tmp.string()
                          << "; } }\n";
      auto t0 = Clock::now();
      Child n({nginx, "-p", tmp.string(), "-c", conf.string()});
      // Polling every 200 µs for an accepted connection; after 10 s it gives up, but the elapsed
      // time is still recorded.
      while (!connects(port)) {
        if (Clock::now() - t0 > std::chrono::seconds(10)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  fs::remove_all(tmp);

  std::printf("corvane: exec to address line, median of %d: %.2f ms\n", runs, median(ours));
  std::printf("corvane: idle resident memory: %.1f MB (goal < 12 MB)\n", rss / 1024.0);
  if (theirs.empty()) {
    std::printf("nginx: not installed, no comparison\n");
    return 0;
  }
  std::printf("nginx:   exec to first accepted connection, median: %.2f ms\n", median(theirs));
  std::printf("ratio corvane/nginx: %.2f (goal <= 1)\n", median(ours) / median(theirs));
}
