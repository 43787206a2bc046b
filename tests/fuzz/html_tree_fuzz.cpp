// libFuzzer target: the HTML tree on arbitrary bytes, then edits by node path on it.
#include <cstddef>
#include <cstdint>

#include "doc/html_tree.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DocForest roots = htmlTree(text);
  fuzzCheckTree(roots, 0, text.size(), 1);
  fuzzEdits(roots, text, [](std::string_view t) { return htmlTree(t); });
  return 0;
}
