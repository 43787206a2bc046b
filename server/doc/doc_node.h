// The node record that every document tree is made of, and the limits all parsers share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::doc {

// One node of a parsed document. Offsets count bytes of the source the tree was parsed from.
// Every parser keeps these invariants, which the edit operations rely on:
//   start <= inner <= end, and a node's range contains the ranges of its children;
//   siblings are in source order and do not overlap (a child's end <= the next one's start);
//   the bytes between consecutive siblings are their separator text.
struct docNode {
  std::string name;                                        // lower-case kind
  std::vector<std::pair<std::string, std::string>> attrs;  // source order, duplicates kept
  std::string text;                                        // the node's own text
  std::vector<docNode> kids;                               // children in source order
  char sep = 0;      // byte the format puts between siblings of this node, 0 for none
  size_t start = 0;  // first byte of the node
  size_t inner = 0;  // where a first child goes when one is appended
  size_t end = 0;    // one past the last byte
};

using DocForest = std::vector<docNode>;

// How many levels of nodes a parser builds. Content nested deeper stays inside the range of
// its deepest built ancestor, so nothing of the file is lost; this bounds every recursion over
// a tree (listings, destruction) whatever the input.
inline constexpr int kMaxNodeDepth = 256;

// The CSS node kinds: "rule", "group", "comment", "statement", "keyframes", "fontface",
// "property", "counterstyle".
bool isCssKind(std::string_view name);

// ASCII white space as the document formats use it: space, tab, LF, FF, CR.
inline bool isDocSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace corvane::doc
