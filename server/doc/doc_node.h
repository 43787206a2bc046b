// The node record that every document tree is made of, the forest that owns a tree's memory,
// and the limits all parsers share.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::doc {

struct docNode;

// An attribute: (name, value). HTML attributes, CSS declarations, the key of a member.
using docAttr = std::pair<std::string_view, std::string_view>;

// A list of sibling nodes, as a view: the roots of a forest or a node's children.
using DocNodes = std::span<const docNode>;

// One node of a parsed document. Offsets count bytes of the source the tree was parsed from.
// The record is a set of views: names, attribute pairs and text point either into the source
// or into the memory of the DocForest that the node belongs to, and `kids` into that forest.
// A node is valid while its forest lives (and, for a forest that does not hold its source,
// while the source does). Copying a node copies views only.
// Every parser keeps these invariants, which the edit operations rely on:
//   start <= inner <= end, and a node's range contains the ranges of its children;
//   siblings are in source order and do not overlap (a child's end <= the next one's start);
//   the bytes between consecutive siblings are their separator text.
struct docNode {
  std::string_view name;           // lower-case kind
  std::span<const docAttr> attrs;  // source order, duplicates kept
  std::string_view text;           // the node's own text
  DocNodes kids;                   // children in source order
  char sep = 0;                    // byte the format puts between siblings of this node, 0 for none
  size_t start = 0;                // first byte of the node
  size_t inner = 0;                // where a first child goes when one is appended
  size_t end = 0;                  // one past the last byte
};

// A parsed document: its top-level nodes and the memory that every node of the tree lives
// in. One arena per forest, freed at once when the forest goes, so building a tree costs no
// allocation per node and dropping it none per node either. A forest can also hold the source
// bytes its nodes view (hold()), so that it can be passed around on its own. Movable, not
// copyable; nodes keep their addresses when the forest moves. Not thread-safe while being
// built; a finished forest may be read from many threads.
class DocForest {
 public:
  DocForest();
  DocForest(DocForest&&) noexcept;
  DocForest& operator=(DocForest&&) noexcept;
  ~DocForest();

  // The top-level nodes.
  DocNodes nodes() const { return roots_; }
  operator DocNodes() const { return roots_; }  // NOLINT: a forest reads as its roots
  size_t size() const { return roots_.size(); }
  bool empty() const { return roots_.empty(); }
  const docNode& operator[](size_t i) const { return roots_[i]; }
  const docNode& front() const { return roots_.front(); }
  const docNode& back() const { return roots_.back(); }
  DocNodes::iterator begin() const { return roots_.begin(); }
  DocNodes::iterator end() const { return roots_.end(); }

  // Building. Each copies its argument into the forest's memory and answers the copy, which
  // lives as long as the forest. Empty input gives an empty view and allocates nothing.
  std::string_view keep(std::string_view bytes);
  std::span<const docAttr> keep(std::span<const docAttr> attrs);
  DocNodes keep(DocNodes nodes);
  DocNodes keep(std::initializer_list<docNode> nodes) { return keep(DocNodes(nodes)); }
  // `n` writable bytes in the forest's memory (for text built in place, such as a name
  // lower-cased).
  char* bytes(size_t n);
  // Sizes the first block of the forest's memory for a source of this many bytes; optional.
  void expect(size_t sourceBytes);
  void setNodes(DocNodes roots) { roots_ = roots; }
  // The roots, taking over the vector's storage instead of copying it.
  void setNodes(std::pmr::vector<docNode> roots);
  // Keeps `source` alive as long as the forest, for nodes that view it. The string's bytes do
  // not move: views taken before the call stay valid.
  void hold(std::unique_ptr<const std::string> source);

 private:
  struct Body;
  std::pmr::memory_resource& arena();

  std::unique_ptr<Body> body_;
  DocNodes roots_;
};

// How many levels of nodes a parser builds. Content nested deeper stays inside the range of
// its deepest built ancestor, so nothing of the file is lost; this bounds every recursion over
// a tree (listings, checks) whatever the input.
inline constexpr int kMaxNodeDepth = 256;

// The CSS node kinds: "rule", "group", "comment", "statement", "keyframes", "fontface",
// "property", "counterstyle".
bool isCssKind(std::string_view name);

// ASCII white space as the document formats use it: space, tab, LF, FF, CR.
inline bool isDocSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace corvane::doc
