// HTML, CSS, JSON and Markdown tree throughput on generated 5 MiB documents, each next to a
// plain memchr scan of the same buffer for the byte that its parser looks for most ('<', '{',
// '"' and the line feed): the physical floor. At the end, each parser's speed is printed as a
// fraction of its floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "doc/css_tree.h"
#include "doc/html_tree.h"
#include "doc/json_tree.h"
#include "doc/md_tree.h"
#include "html_page.h"

namespace {

using corvane::bench::htmlDoc;
using corvane::bench::kSize;

// A style sheet of rules, nesting, at-rules and comments repeated to the size.
const std::string& cssDoc() {
  static const std::string doc = [] {
    std::string d = "@charset \"utf-8\";\n@import url(base.css);\n";
    for (int i = 0; d.size() < kSize - 200; i++) {
      std::string n = std::to_string(i);
      d += "/* block " + n + " */\n";
      d += ".card-" + n + " > .title, .card-" + n +
           ":hover { color: #333; margin: 0 auto; padding: 4px 8px; }\n";
      d += ".btn-" + n +
           " {\n  background: var(--brand);\n  &:hover { background: #084e96; }\n"
           "  .icon { width: 1em; height: 1em }\n}\n";
      d +=
          "@media (max-width: " + n + "px) { .grid-" + n + " { display: block } nav { gap: 0 } }\n";
      if (i % 8 == 0) {
        d += "@font-face { font-family: F" + n + "; src: url(f" + n + ".woff2) }\n";
        d += "@keyframes k" + n + " { from { opacity: 0 } to { opacity: 1 } }\n";
      }
    }
    return d;
  }();
  return doc;
}

// A JSON document shaped like an API dump: an array of records with strings (some escaped),
// numbers, booleans, nulls and nested arrays and objects, pretty-printed.
const std::string& jsonDoc() {
  static const std::string doc = [] {
    std::string d = "{\n  \"version\": 3,\n  \"items\": [\n";
    for (int i = 0; d.size() < kSize - 400; i++) {
      std::string n = std::to_string(i);
      if (i > 0) d += ",\n";
      d += "    {\n      \"id\": " + n + ",\n      \"name\": \"item " + n +
           "\",\n      \"path\": \"a\\/b\\\"" + n + "\\u00e9\",\n      \"price\": " + n +
           ".25e-1,\n      \"active\": true,\n      \"parent\": null,\n"
           "      \"tags\": [\"red\", \"green\", \"blue\"],\n"
           "      \"size\": {\"w\": 10, \"h\": 20, \"unit\": \"px\"}\n    }";
    }
    d += "\n  ]\n}\n";
    return d;
  }();
  return doc;
}

// Markdown notes: headings, paragraphs over several lines, lists, quotes and fenced code.
const std::string& mdDoc() {
  static const std::string doc = [] {
    std::string d = "---\ntitle: Bench\n---\n\n";
    for (int i = 0; d.size() < kSize - 400; i++) {
      std::string n = std::to_string(i);
      d += "## Section " + n + "\n\n";
      d += "Some *emphasised* text with a [link](/notes/" + n +
           ") and `code`,\n"
           "running over a second line and\na third one.\n\n";
      d += "- first item\n- second item " + n + "\n  - indented item\n\n";
      d += "1. one\n2. two\n\n> quoted " + n + "\n> more quote\n\n";
      if (i % 4 == 0) d += "```js\nlet x = " + n + ";\nconsole.log(x);\n```\n\n---\n\n";
    }
    return d;
  }();
  return doc;
}

size_t countByte(const std::string& s, char c) {
  size_t count = 0;
  const char* p = s.data();
  const char* end = s.data() + s.size();
  while ((p = static_cast<const char*>(std::memchr(p, c, size_t(end - p))))) {
    count++;
    p++;
  }
  return count;
}

void BM_HtmlFloor(benchmark::State& state) {
  const std::string& d = htmlDoc();
  for (auto _ : state) benchmark::DoNotOptimize(countByte(d, '<'));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_HtmlTree(benchmark::State& state) {
  const std::string& d = htmlDoc();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::doc::htmlTree(d));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_CssFloor(benchmark::State& state) {
  const std::string& d = cssDoc();
  for (auto _ : state) benchmark::DoNotOptimize(countByte(d, '{'));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_CssTree(benchmark::State& state) {
  const std::string& d = cssDoc();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::doc::cssTree(d, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_JsonFloor(benchmark::State& state) {
  const std::string& d = jsonDoc();
  for (auto _ : state) benchmark::DoNotOptimize(countByte(d, '"'));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_JsonTree(benchmark::State& state) {
  const std::string& d = jsonDoc();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::doc::jsonTree(d));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_MdFloor(benchmark::State& state) {
  const std::string& d = mdDoc();
  for (auto _ : state) benchmark::DoNotOptimize(countByte(d, '\n'));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_MdTree(benchmark::State& state) {
  const std::string& d = mdDoc();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::doc::mdTree(d));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

// The same parses with the dropping of the forest left out of the time, to show how much of
// the cost is freeing the nodes' strings and vectors.
template <typename Parse>
void parseOnly(benchmark::State& state, const std::string& d, Parse parse) {
  for (auto _ : state) {
    corvane::doc::DocForest f = parse(d);
    benchmark::DoNotOptimize(f.nodes().data());
    state.PauseTiming();
    f = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_HtmlTreeKept(benchmark::State& state) {
  parseOnly(state, htmlDoc(), [](const std::string& d) { return corvane::doc::htmlTree(d); });
}

void BM_CssTreeKept(benchmark::State& state) {
  parseOnly(state, cssDoc(), [](const std::string& d) { return corvane::doc::cssTree(d, 0); });
}

void BM_JsonTreeKept(benchmark::State& state) {
  parseOnly(state, jsonDoc(), [](const std::string& d) { return corvane::doc::jsonTree(d); });
}

void BM_MdTreeKept(benchmark::State& state) {
  parseOnly(state, mdDoc(), [](const std::string& d) { return corvane::doc::mdTree(d); });
}

// Prints the usual table and remembers each benchmark's median bytes per second (its only
// run's, when run once) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) speed_[r.run_name.function_name] = it->second.value;
    }
  }
  void printRatios() {
    std::printf("\n%-10s %12s %12s %8s %16s\n", "parser", "MB/s", "floor MB/s", "ratio",
                "without drop");
    for (const char* p : {"Html", "Css", "Json", "Md"}) {
      double tree = speed_["BM_" + std::string(p) + "Tree"] / 1e6;
      double kept = speed_["BM_" + std::string(p) + "TreeKept"] / 1e6;
      double floor = speed_["BM_" + std::string(p) + "Floor"] / 1e6;
      std::printf("%-10s %12.1f %12.1f %8.3f %10.1f MB/s  (goal: ratio >= 0.2)\n", p, tree, floor,
                  floor > 0 ? tree / floor : 0.0, kept);
    }
  }

 private:
  std::map<std::string, double> speed_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("html %zu bytes, css %zu bytes, json %zu bytes, markdown %zu bytes\n",
              htmlDoc().size(), cssDoc().size(), jsonDoc().size(), mdDoc().size());
  // Five runs of each, reported by their median: on a shared machine single runs of the same
  // parse were seen to differ by up to 2x with the same instruction count.
  const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
      {"BM_HtmlFloor", BM_HtmlFloor},
      {"BM_HtmlTree", BM_HtmlTree},
      {"BM_CssFloor", BM_CssFloor},
      {"BM_CssTree", BM_CssTree},
      {"BM_HtmlTreeKept", BM_HtmlTreeKept},
      {"BM_CssTreeKept", BM_CssTreeKept},
      {"BM_JsonFloor", BM_JsonFloor},
      {"BM_JsonTree", BM_JsonTree},
      {"BM_JsonTreeKept", BM_JsonTreeKept},
      {"BM_MdFloor", BM_MdFloor},
      {"BM_MdTree", BM_MdTree},
      {"BM_MdTreeKept", BM_MdTreeKept},
  };
  for (const auto& [name, run] : benchmarks) {
    benchmark::RegisterBenchmark(name, run)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
