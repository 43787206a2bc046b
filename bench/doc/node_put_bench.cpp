// One HTTP round trip that replaces one node of a 5 MiB page, next to a plain PUT of the same
// file, same run, through the same edit handler and disk store. The node PUT sends a few dozen
// bytes but reads, parses, splices and stores the whole page; the plain PUT sends the page.
// At the end the node PUT's time is printed as a multiple of the plain PUT's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/io.h"
#include "doc/html_tree.h"
#include "doc/node_path.h"
#include "html_page.h"
#include "http/client.h"
#include "http/http.h"
#include "place/node_edit.h"
#include "place/node_read.h"
#include "place/serving_hooks.h"
#include "place/tree_edit.h"
#include "store/disk_store.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

// A folder with the page, served by the place's edit handler on 127.0.0.1.
struct Rig {
  Rig() {
    std::string pattern = (fs::temp_directory_path() / "corvane-nodebench-XXXXXX").string();
    root = ::mkdtemp(pattern.data()) ? pattern : "";
    std::ofstream(root + "/page.html", std::ios::binary) << bench::htmlDoc();
    ServingHooks hooks;
    hooks.treeRead = treeRead;
    hooks.nodeEdit = nodeEditAt;
    setServingHooks(std::move(hooks));
    auto listening = http::Server::listen("127.0.0.1", "0");
    if (!listening) return;
    server = std::move(*listening);
    server->serve([this](http::ResponseWriter& w, http::Request& r) {
      diskStore s(root, "bench");
      treeEdit(w, r, s, r.path.substr(1), false);
    });
    base = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
  }
  ~Rig() {
    if (server) server->close();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // One PUT of `body` to `path`; its status.
  int put(const std::string& path, const std::string& body) {
    StringReader in(body);
    http::ClientRequest req;
    req.method = "PUT";
    req.url = base + path;
    req.body = &in;
    req.bodyLength = int64_t(body.size());
    auto res = http::fetchAll(req);
    return res ? res->head.status : 0;
  }

  std::string root, base;
  std::unique_ptr<http::Server> server;
};

Rig& rig() {
  static Rig r;
  return r;
}

void BM_PutFile(benchmark::State& state) {
  const std::string& page = bench::htmlDoc();
  for (auto _ : state) {
    if (rig().put("page.html", page) / 100 != 2) state.SkipWithError("file PUT failed");
  }
}

void BM_PutNode(benchmark::State& state) {
  // A paragraph in the middle of the page, written back with its own bytes, so every round
  // trip does the whole work and leaves the file as it was.
  const std::string& page = bench::htmlDoc();
  std::vector<std::string> steps{"html[0]", "body[1]", "article[5000]", "p[1]"};
  doc::DocForest roots = doc::htmlTree(page);
  auto found = doc::nodeFind(roots, steps);
  if (!found) return state.SkipWithError("no such node in the page");
  std::string body = page.substr(found->node->start, found->node->end - found->node->start);
  std::string path = "page.html/html[0]/body[1]/article[5000]/p[1]";
  for (auto _ : state) {
    if (rig().put(path, body) != 204) state.SkipWithError("node PUT failed");
  }
}

BENCHMARK(BM_PutFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutNode)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void printRatio() {
    double file = ms_["BM_PutFile/real_time"], node = ms_["BM_PutNode/real_time"];
    std::printf("\nnode PUT %.2f ms, file PUT %.2f ms: %.2fx the file PUT (goal: <= 3x)\n", node,
                file, file > 0 ? node / file : 0.0);
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
