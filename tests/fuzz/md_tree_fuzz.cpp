// libFuzzer target: the Markdown tree on arbitrary bytes, then edits by node path on it.
#include <cstddef>
#include <cstdint>

#include "doc/md_tree.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DocForest roots = mdTree(text);
  fuzzCheckTree(roots, 0, text.size(), 1);
  for (const docNode& n : roots) {
    // A block never takes the line feed that ends its last line.
    fuzzRequire(n.end == n.start || text[n.end - 1] != '\n', "no trailing line feed");
  }
  fuzzEdits(roots, text, [](std::string_view t) { return mdTree(t); });
  return 0;
}
