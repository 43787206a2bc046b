// Building a document tree in the order a scanner meets its nodes.
#pragma once

#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/doc_node.h"

namespace corvane::doc {

// An empty node, defined out of line (see DocBuilder::add).
extern const docNode kBlankNode;

// Builds the nodes of a DocForest in document order: add() appends a node to the innermost
// open node (or to the roots when none is open), open() makes the node just added the
// innermost open one, so that the nodes added next become its children, and close() ends it.
// Children and gathered text wait on stacks inside the builder and are copied into the
// forest's memory once, when their parent closes; finish() closes what is still open and
// sets the forest's roots. A parser writes the fields of a node through the reference that
// add() answers; `name`, `text` and attribute values must be views into the source or into
// the forest (DocForest::keep, DocForest::bytes).
//
//   DocForest f;
//   DocBuilder b(f);
//   docNode& obj = b.add("object", 0, 10, 11);
//   b.open();
//   b.add("number", 1, 2, 2).sep = ',';
//   b.top().inner = 10;  // fields of an open node may change until it closes
//   b.close();
//   b.finish();
class DocBuilder {
 public:
  explicit DocBuilder(DocForest& forest);
  // Room for this many nodes waiting for their parents (a guess from the source's size).
  void reserve(size_t nodes) { pending_.reserve(nodes); }

  // Appends a node to the innermost open node's children. The reference holds until the next
  // add(), open(), close() or finish(). Inline: parsers call it for every node.
  docNode& add(std::string_view name, size_t start, size_t inner, size_t end) {
    // Copied from a blank node the compiler cannot see into, then filled in: plain moves and
    // stores wherever this is inlined. Built any other way, the node was zeroed with a string
    // instruction or put together on the stack and copied, stalling on store forwarding, and
    // either cost more than the rest of the call.
    docNode& n = pending_.emplace_back(kBlankNode);
    n.name = name;
    n.start = start;
    n.inner = inner;
    n.end = end;
    return n;
  }
  // The innermost open node takes the node added last.
  void open() { open_.push_back(Open{pending_.size() - 1, pending_.size(), 0, false}); }
  // Ends the innermost open node: its children and text become final. The node is then the
  // last one of its parent's children (last()).
  void close();
  // Closes every open node and sets the forest's roots; the builder is empty afterwards.
  void finish();

  // How many nodes are open.
  size_t depth() const { return open_.size(); }
  // The innermost open node (depth() > 0). Its `text` and `kids` are final only after close().
  docNode& top() { return pending_[open_.back().node]; }
  // The open node at `level`, 0 being the outermost (level < depth()).
  docNode& opened(size_t level) { return pending_[open_[level].node]; }
  // The node added or closed last at the current level (one must exist).
  docNode& last() { return pending_.back(); }

  // Adds text to the innermost open node's `text` (nothing when no node is open). Runs that
  // follow each other in memory stay one view of the source; only text gathered from apart
  // is copied, once, when the node closes.
  void appendText(std::string_view run) {
    if (open_.empty() || run.empty()) return;
    // Inline for the common case, a run right after the node's text or its first one.
    docNode& n = pending_[open_.back().node];
    if (!open_.back().textGathered) {
      if (n.text.empty()) {
        n.text = run;
        return;
      }
      if (n.text.data() + n.text.size() == run.data()) {
        n.text = std::string_view(n.text.data(), n.text.size() + run.size());
        return;
      }
    }
    gatherText(run);
  }

  DocForest& forest() { return forest_; }

  // Attributes copied into the forest's memory, as DocForest::keep does, but cut from a block
  // the builder holds, which spares a call into the arena for each node.
  std::span<const docAttr> keep(std::span<const docAttr> attrs) {
    if (attrs.empty()) return {};
    void* p = take(attrs.size_bytes());
    std::memcpy(p, attrs.data(), attrs.size_bytes());
    return {static_cast<const docAttr*>(p), attrs.size()};
  }

  // Attributes written straight into the forest's memory, for a parser that finds them one
  // by one: startAttrs(), putAttr() for each, and endAttrs() answers them. In between, add()
  // and open() may be called, but neither close() nor keep().
  void startAttrs() { attrsFrom_ = block_; }
  void putAttr(std::string_view name, std::string_view value) {
    if (size_t(blockEnd_ - block_) < sizeof(docAttr)) moveAttrs();
    new (block_) docAttr(name, value);
    block_ += sizeof(docAttr);
  }
  std::span<const docAttr> endAttrs() {
    size_t n = size_t(block_ - attrsFrom_) / sizeof(docAttr);
    if (n == 0) return {};
    return {reinterpret_cast<const docAttr*>(attrsFrom_), n};
  }

  // A point to go back to, for a parser that gives up on a fast reading half-way and starts
  // again another way. Between mark() and rollback() the parser may only add, open and close
  // nodes of its own: nodes open at the mark stay open and get no text.
  struct Mark {
    size_t depth;
    size_t nodes;
  };
  Mark mark() const { return {open_.size(), pending_.size()}; }
  // Drops every node added since the mark, open or closed. Memory they took in the forest
  // stays taken until the forest goes.
  void rollback(Mark m);

 private:
  struct Open {
    size_t node;      // index in pending_
    size_t kidsFrom;  // its children are pending_[kidsFrom...]
    size_t textFrom;  // its text is text_[textFrom...] when it was gathered from apart
    bool textGathered;
  };

  // `bytes` (a multiple of 8) of the forest's memory, aligned for nodes and attributes.
  void* take(size_t bytes) {
    if (size_t(blockEnd_ - block_) < bytes) return takeFar(bytes);
    void* p = block_;
    block_ += bytes;
    return p;
  }
  void* takeFar(size_t bytes);
  void gatherText(std::string_view run);
  void addText(std::string_view run);
  void newBlock(size_t bytes);
  void moveAttrs();

  DocForest& forest_;
  char* block_ = nullptr;  // the unused rest of the builder's block of forest memory
  char* blockEnd_ = nullptr;
  size_t blockSize_ = 0;
  char* attrsFrom_ = nullptr;  // where the attributes being put start
  std::pmr::vector<docNode> pending_;
  std::vector<Open> open_;
  // Gathered text, a stack like the nodes: text_[0, textSize_) in a buffer of textCapacity_.
  std::unique_ptr<char[]> text_;
  size_t textSize_ = 0;
  size_t textCapacity_ = 0;
};

}  // namespace corvane::doc
