#include "doc/doc_builder.h"

#include <algorithm>
#include <cstdint>

#include "doc/doc_memory.h"

namespace corvane::doc {

DocBuilder::DocBuilder(DocForest& forest) : forest_(forest), pending_(&docMemory()) {}

// Blocks start small, for the many small documents (and style elements) parsed on their own,
// and double up to a size at which asking the arena costs nothing that counts.
constexpr size_t kFirstBlock = 512;
constexpr size_t kLastBlock = size_t(64) << 10;

static_assert(alignof(docNode) <= 8 && sizeof(docNode) % 8 == 0);
static_assert(alignof(docAttr) <= 8 && sizeof(docAttr) % 8 == 0);

namespace {

char* aligned8(char* p) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
}

}  // namespace

const docNode kBlankNode{};

void DocBuilder::newBlock(size_t bytes) {
  blockSize_ = blockSize_ == 0 ? kFirstBlock : std::min(blockSize_ * 2, kLastBlock);
  size_t size = std::max(blockSize_, bytes);
  block_ = aligned8(forest_.bytes(size + 7));
  blockEnd_ = block_ + size;
}

void* DocBuilder::takeFar(size_t bytes) {
  // A piece bigger than a quarter of a block gets memory of its own, which keeps the waste at
  // the end of a block below a quarter.
  if (bytes > kLastBlock / 4) return aligned8(forest_.bytes(bytes + 7));
  newBlock(bytes);
  void* p = block_;
  block_ += bytes;
  return p;
}

void DocBuilder::moveAttrs() {
  // Twice the room each time, so that a list of any length is copied a bounded number of
  // times per attribute.
  size_t have = size_t(block_ - attrsFrom_);
  char* from = attrsFrom_;
  newBlock(2 * have + sizeof(docAttr));
  if (have > 0) std::memcpy(block_, from, have);
  attrsFrom_ = block_;
  block_ += have;
}

void DocBuilder::close() {
  Open o = open_.back();
  open_.pop_back();
  docNode& n = pending_[o.node];
  size_t kids = pending_.size() - o.kidsFrom;
  if (kids > 0) {
    auto* to = static_cast<docNode*>(take(kids * sizeof(docNode)));
    const docNode* from = pending_.data() + o.kidsFrom;
    // Most nodes have a few children: copied by assignment, without a library call.
    if (kids <= 4) {
      for (size_t k = 0; k < kids; k++) to[k] = from[k];
    } else {
      std::memcpy(to, from, kids * sizeof(docNode));
    }
    n.kids = DocNodes(to, kids);
  }
  pending_.resize(o.kidsFrom);
  if (o.textGathered) {
    size_t size = textSize_ - o.textFrom;
    auto* p = static_cast<char*>(take((size + 7) & ~size_t(7)));
    std::memcpy(p, text_.get() + o.textFrom, size);
    n.text = std::string_view(p, size);
    textSize_ = o.textFrom;
  }
}

void DocBuilder::finish() {
  while (!open_.empty()) close();
  // The roots stay where they were gathered: the forest takes the storage over.
  forest_.setNodes(std::move(pending_));
  pending_ = std::pmr::vector<docNode>(&docMemory());
}

void DocBuilder::rollback(Mark m) {
  // Nodes opened since the mark gathered their text on top of the stack, from textFrom on.
  for (size_t k = m.depth; k < open_.size(); k++) {
    if (open_[k].textGathered) {
      textSize_ = open_[k].textFrom;
      break;
    }
  }
  open_.resize(m.depth);
  pending_.resize(m.nodes);
}

void DocBuilder::addText(std::string_view run) {
  if (run.size() > textCapacity_ - textSize_) {
    size_t capacity = std::max({size_t(256), textCapacity_ * 2, textSize_ + run.size()});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (textSize_ > 0) std::memcpy(grown.get(), text_.get(), textSize_);
    text_ = std::move(grown);
    textCapacity_ = capacity;
  }
  char* to = text_.get() + textSize_;
  const char* from = run.data();
  size_t n = run.size();
  // Runs of text between tags are short: small copies without a library call.
  if (n <= 16) {
    if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else {
      for (size_t k = 0; k < n; k++) to[k] = from[k];
    }
  } else {
    std::memcpy(to, from, n);
  }
  textSize_ += n;
}

void DocBuilder::gatherText(std::string_view run) {
  Open& o = open_.back();
  if (!o.textGathered) {
    // Children's gathered text has been taken off the stack when they closed, so this node's
    // text starts at the top.
    docNode& n = pending_[o.node];
    o.textFrom = textSize_;
    o.textGathered = true;
    addText(n.text);
  }
  addText(run);
}

}  // namespace corvane::doc
