// libFuzzer target: the property-list tree on arbitrary bytes, then edits by node path on it.
#include <cstddef>
#include <cstdint>

#include "doc/plist_tree.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DocForest roots = plistTree(text);
  fuzzCheckTree(roots, 0, text.size(), 1);
  fuzzEdits(roots, text, [](std::string_view t) { return plistTree(t); });
  return 0;
}
