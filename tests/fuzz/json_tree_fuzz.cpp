// libFuzzer target: the JSON tree and the JSON checker on arbitrary bytes, then edits by node
// path on the tree.
#include <cstddef>
#include <cstdint>

#include "doc/json_tree.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DocForest roots = jsonTree(text);
  fuzzRequire(roots.size() <= 1, "one root value at most");
  fuzzCheckTree(roots, 0, text.size(), 1);
  if (jsonValid(text)) {
    // Valid JSON is read whole: the root runs up to the trailing white space.
    size_t end = text.size();
    while (end > 0 && isDocSpace(text[end - 1])) end--;
    fuzzRequire(roots.size() == 1 && roots[0].end == end, "valid JSON is one whole root");
  }
  fuzzEdits(roots, text, [](std::string_view t) { return jsonTree(t); });
  return 0;
}
