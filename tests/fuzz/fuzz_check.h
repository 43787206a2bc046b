// What every document fuzz target checks beyond the sanitizers: the tree keeps the invariants
// that edits rely on, and edits by node path on it never fail badly or break the file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "doc/doc_node.h"
#include "doc/node_path.h"

namespace corvane::doc {

inline void fuzzRequire(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

// start <= inner <= end <= size, children inside their parent and in order, bounded depth.
inline void fuzzCheckTree(DocNodes nodes, size_t lo, size_t hi, int depth) {
  if (nodes.empty()) return;
  fuzzRequire(depth <= kMaxNodeDepth, "depth within the limit");
  size_t at = lo;
  for (const docNode& n : nodes) {
    fuzzRequire(at <= n.start, "siblings in order, inside the parent");
    fuzzRequire(n.start <= n.inner && n.inner <= n.end, "start <= inner <= end");
    fuzzRequire(n.end <= hi, "inside the parent");
    fuzzRequire(!n.name.empty(), "a name");
    fuzzCheckTree(n.kids, n.start, n.end, depth + 1);
    at = n.end;
  }
}

// The steps of the first node at each level down the first branch, and of the last root.
inline std::vector<std::string> fuzzFirstPath(DocNodes roots, size_t levels) {
  std::vector<std::string> steps;
  DocNodes list = roots;
  while (!list.empty() && steps.size() < levels) {
    steps.push_back(std::string(list[0].name) + "[0]");
    list = list[0].kids;
  }
  return steps;
}

// Removes, appends and moves through the node API; every result must keep the bytes before
// the first root and be parseable again with intact invariants.
template <typename Parse>
void fuzzEdits(DocNodes roots, std::string_view text, Parse parse) {
  if (roots.empty()) return;
  std::vector<std::string> first = fuzzFirstPath(roots, 3);
  std::vector<std::string> last{std::string(roots.back().name) + "[" +
                                std::to_string(roots.size() - 1) + "]"};
  std::vector<std::string> append{"x[" + std::to_string(roots.size()) + "]"};
  std::vector<std::string> inside = first;
  inside.push_back("x[0]");
  std::vector<Result<std::string>> results;
  results.push_back(nodeRemove(roots, text, first));
  results.push_back(nodeWrite(roots, text, inside, "<b>x</b> y{}"));
  results.push_back(nodeWrite(roots, text, append, "<b>x</b> y{}"));
  results.push_back(nodeRelocate(roots, text, first, append));
  results.push_back(nodeRelocate(roots, text, last, std::vector<std::string>{first[0]}));
  Result<std::string> self = nodeRelocate(roots, text, first, first);
  fuzzRequire(self && *self == text, "a move onto itself changes nothing");
  for (const Result<std::string>& r : results) {
    if (!r) continue;
    fuzzRequire(r->compare(0, roots[0].start, text.substr(0, roots[0].start)) == 0,
                "bytes before the first node kept");
    fuzzCheckTree(parse(*r), 0, r->size(), 1);
  }
}

}  // namespace corvane::doc
