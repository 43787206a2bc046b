// libFuzzer target: the settings-line tree on arbitrary bytes (it may refuse), then edits by
// node path on it.
#include <cstddef>
#include <cstdint>

#include "doc/line_tree.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<DocForest> roots = lineTree(text);
  if (!roots) return 0;
  fuzzRequire(!roots->empty(), "an accepted file has lines");
  fuzzCheckTree(*roots, 0, text.size(), 1);
  for (const docNode& n : *roots) {
    fuzzRequire(n.inner == n.end, "a line's inner is its end");
    for (const docNode& k : n.kids) fuzzRequire(k.kids.empty(), "two levels at most");
  }
  fuzzEdits(*roots, text, [](std::string_view t) {
    std::optional<DocForest> again = lineTree(t);
    return again ? std::move(*again) : DocForest();
  });
  return 0;
}
