#include "doc/doc_builder.h"

#include "doc/doc_memory.h"

namespace corvane::doc {

DocBuilder::DocBuilder(DocForest& forest) : forest_(forest), pending_(&docMemory()) {}

docNode& DocBuilder::add(std::string_view name, size_t start, size_t inner, size_t end) {
  docNode& n = pending_.emplace_back();
  n.name = name;
  n.start = start;
  n.inner = inner;
  n.end = end;
  return n;
}

void DocBuilder::open() { open_.push_back(Open{pending_.size() - 1, pending_.size(), 0, false}); }

void DocBuilder::close() {
  Open o = open_.back();
  open_.pop_back();
  docNode& n = pending_[o.node];
  n.kids = forest_.keep(DocNodes(pending_.data() + o.kidsFrom, pending_.size() - o.kidsFrom));
  pending_.resize(o.kidsFrom);
  if (o.textGathered) {
    n.text = forest_.keep(std::string_view(text_).substr(o.textFrom));
    text_.resize(o.textFrom);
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
      text_.resize(open_[k].textFrom);
      break;
    }
  }
  open_.resize(m.depth);
  pending_.resize(m.nodes);
}

void DocBuilder::appendText(std::string_view run) {
  if (open_.empty() || run.empty()) return;
  Open& o = open_.back();
  docNode& n = pending_[o.node];
  if (o.textGathered) {
    text_.append(run);
  } else if (n.text.empty()) {
    n.text = run;
  } else if (n.text.data() + n.text.size() == run.data()) {
    n.text = std::string_view(n.text.data(), n.text.size() + run.size());
  } else {
    // Children's gathered text has been taken off the stack when they closed, so this node's
    // text starts at the top.
    o.textFrom = text_.size();
    o.textGathered = true;
    text_.append(n.text);
    text_.append(run);
  }
}

}  // namespace corvane::doc
