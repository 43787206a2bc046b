// Helpers for the document tree tests: a compact text form of a forest, and a check of the
// invariants that the edit operations rely on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "doc/doc_node.h"

namespace corvane::doc {

// "name@start:inner:end(kids...)" for each node, separated by spaces.
inline std::string shapeOf(DocNodes nodes) {
  std::string out;
  for (const docNode& n : nodes) {
    if (!out.empty()) out += ' ';
    out += std::string(n.name) + "@" + std::to_string(n.start) + ":" + std::to_string(n.inner) +
           ":" + std::to_string(n.end);
    if (!n.kids.empty()) out += "(" + shapeOf(n.kids) + ")";
  }
  return out;
}

// start <= inner <= end <= size, children inside their parent, siblings ordered and apart.
inline void expectWellFormed(DocNodes nodes, size_t size, size_t lo = 0, int depth = 1) {
  size_t at = lo;
  if (!nodes.empty()) {
    ASSERT_LE(depth, kMaxNodeDepth);
  }
  for (const docNode& n : nodes) {
    ASSERT_LE(at, n.start) << n.name;
    ASSERT_LE(n.start, n.inner) << n.name;
    ASSERT_LE(n.inner, n.end) << n.name;
    ASSERT_LE(n.end, size) << n.name;
    expectWellFormed(n.kids, n.end, n.start, depth + 1);
    at = n.end;
  }
}

}  // namespace corvane::doc
