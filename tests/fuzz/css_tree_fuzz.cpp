// libFuzzer target: the CSS tree on arbitrary bytes (at a non-zero base, as inside an HTML
// style element), then edits by node path on it.
#include <cstddef>
#include <cstdint>

#include "doc/css_tree.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr size_t kBase = 7;
  for (const docNode& n : cssTree(text, kBase))
    fuzzRequire(n.start >= kBase && n.end <= kBase + text.size(), "offsets from the base");
  for (const auto& [property, value] : cssDecls(text))
    fuzzRequire(!property.empty() && !value.empty(), "declarations have both sides");
  DocForest roots = cssTree(text, 0);
  fuzzCheckTree(roots, 0, text.size(), 1);
  fuzzEdits(roots, text, [](std::string_view t) { return cssTree(t, 0); });
  return 0;
}
