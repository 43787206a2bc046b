#include "doc/node_path.h"

#include <charconv>

#include "base/strings.h"

namespace corvane::doc {

namespace {

// The bytes [from, to) of the source, clamped, so that a tree that does not belong to the
// source can never make us read outside it.
std::string_view slice(std::string_view source, size_t from, size_t to) {
  from = std::min(from, source.size());
  to = std::min(std::max(from, to), source.size());
  return source.substr(from, to - from);
}

bool fits(const docNode& n, std::string_view source) {
  return n.start <= n.end && n.end <= source.size();
}

// Whether the bytes between two siblings are only white space and the list's separator
// byte: the only gaps that may travel with a node or be copied for a new one.
bool plainGap(std::string_view gap, char sep) {
  for (char c : gap)
    if (!isDocSpace(c) && (sep == 0 || c != sep)) return false;
  return true;
}

size_t spaceBefore(std::string_view source, size_t at) {
  size_t i = at;
  while (i > 0 && isDocSpace(source[i - 1])) i--;
  return i;
}

size_t spaceAfter(std::string_view source, size_t at) {
  size_t i = at;
  while (i < source.size() && isDocSpace(source[i])) i++;
  return i;
}

// A range of the source cut out by a removal or move, and the separator that goes with it.
struct Cut {
  size_t from = 0, to = 0;
  std::string_view sep;
};

// The node's own range plus one separator: the one before it, or for the first of several
// the one after it, but only when that separator is plain white space and separator bytes.
Cut cutOf(std::string_view source, const NodeFound& f) {
  DocNodes sibs = f.siblings;
  const docNode& n = *f.node;
  Cut cut{n.start, n.end, {}};
  if (f.index > 0) {
    std::string_view gap = slice(source, sibs[f.index - 1].end, n.start);
    if (plainGap(gap, n.sep)) cut = Cut{sibs[f.index - 1].end, n.end, gap};
  } else if (sibs.size() >= 2) {
    std::string_view gap = slice(source, n.end, sibs[1].start);
    if (plainGap(gap, n.sep)) cut = Cut{n.start, sibs[1].start, gap};
  }
  return cut;
}

std::string spliced(std::string_view source, size_t from, size_t to, std::string_view a,
                    std::string_view b = {}) {
  to = std::min(to, source.size());
  from = std::min(from, to);
  std::string out;
  out.reserve(source.size() - (to - from) + a.size() + b.size());
  out.append(source.substr(0, from));
  out.append(a);
  out.append(b);
  out.append(source.substr(to));
  return out;
}

}  // namespace

std::optional<NodeSplit> splitNodePath(std::string_view path,
                                       const std::function<bool(std::string_view)>& isFile) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  std::vector<std::string> segs = split(path, '/');
  for (size_t n = segs.size(); n >= 1; n--) {
    std::vector<std::string> head(segs.begin(), segs.begin() + long(n));
    std::string file = join(head, "/");
    if (isFile(file)) return NodeSplit{file, {segs.begin() + long(n), segs.end()}};
  }
  return std::nullopt;
}

std::optional<NodeStep> nodeStep(std::string_view seg) {
  size_t lb = seg.find('[');
  if (lb == std::string_view::npos || lb == 0 || seg.back() != ']') return std::nullopt;
  std::string_view digits = seg.substr(lb + 1, seg.size() - lb - 2);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  size_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return NodeStep{toLower(seg.substr(0, lb)), index};
}

bool hasNodeStep(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash != std::string_view::npos && nodeStep(path.substr(slash + 1)).has_value();
}

std::optional<NodeWalk> nodeWalk(DocNodes roots, NodeSteps steps) {
  NodeWalk w{nullptr, roots};
  for (const std::string& seg : steps) {
    std::optional<NodeStep> st = nodeStep(seg);
    if (!st || st->index >= w.kids.size() || w.kids[st->index].name != st->name)
      return std::nullopt;
    w.node = &w.kids[st->index];
    w.kids = w.node->kids;
  }
  return w;
}

std::optional<NodeFound> nodeFind(DocNodes roots, NodeSteps steps) {
  if (steps.empty()) return std::nullopt;
  std::optional<NodeWalk> w = nodeWalk(roots, steps.first(steps.size() - 1));
  std::optional<NodeStep> st = nodeStep(steps.back());
  if (!w || !st || st->index >= w->kids.size() || w->kids[st->index].name != st->name)
    return std::nullopt;
  return NodeFound{&w->kids[st->index], w->node, w->kids, st->index};
}

std::optional<NodeSlot> nodeSlot(std::string_view source, DocNodes roots, NodeSteps steps) {
  if (steps.empty()) return std::nullopt;
  std::optional<NodeWalk> w = nodeWalk(roots, steps.first(steps.size() - 1));
  std::optional<NodeStep> st = nodeStep(steps.back());
  if (!w || !st) return std::nullopt;
  DocNodes kids = w->kids;
  NodeSlot slot{0, false, w->node, w->kids};
  if (st->index < kids.size() && kids[st->index].name == st->name) {
    slot.offset = kids[st->index].start;
    slot.atNode = true;
  } else if (st->index == kids.size()) {
    slot.offset = !kids.empty() ? kids.back().end : w->node ? w->node->inner : source.size();
  } else {
    return std::nullopt;
  }
  if (slot.offset > source.size()) return std::nullopt;
  return slot;
}

std::string nodeJoin(std::string_view source, DocNodes siblings) {
  if (siblings.empty()) return {};
  const docNode& first = siblings[0];
  size_t start = std::min(first.start, source.size());
  size_t end = std::min(first.end, source.size());
  // A sibling whose own bytes end with the separator (a plist entry and its ';') already
  // carries it; a second one would make an empty entry.
  bool carries = end > start && source[end - 1] == first.sep;
  std::string out;
  if (siblings.size() >= 2) {
    std::string_view gap = slice(source, first.end, siblings[1].start);
    if (plainGap(gap, first.sep)) return std::string(gap);
    // Text or comments between the siblings belong to the document, not to the list's
    // layout: take only the separator byte and the indentation of the second sibling.
    if (first.sep && !carries) out.push_back(first.sep);
    size_t to = std::min(siblings[1].start, source.size());
    out.append(slice(source, std::max(first.end, spaceBefore(source, to)), to));
    return out;
  }
  std::string_view run = slice(source, spaceBefore(source, start), start);
  if (run.empty()) run = slice(source, end, spaceAfter(source, end));
  if (first.sep && !carries) out.push_back(first.sep);
  out.append(run);
  return out;
}

Result<std::string> nodeReplace(DocNodes roots, std::string_view source, NodeSteps steps,
                                std::string_view body) {
  std::optional<NodeFound> f = nodeFind(roots, steps);
  if (!f || !fits(*f->node, source)) return noSuchPath();
  return spliced(source, f->node->start, f->node->end, body);
}

Result<std::string> nodeWrite(DocNodes roots, std::string_view source, NodeSteps steps,
                              std::string_view body) {
  if (Result<std::string> replaced = nodeReplace(roots, source, steps, body)) return replaced;
  std::optional<NodeSlot> slot = nodeSlot(source, roots, steps);
  if (!slot || slot->atNode) return noSuchPath();
  return spliced(source, slot->offset, slot->offset, nodeJoin(source, slot->siblings), body);
}

Result<std::string> nodeRemove(DocNodes roots, std::string_view source, NodeSteps steps) {
  std::optional<NodeFound> f = nodeFind(roots, steps);
  if (!f || !fits(*f->node, source)) return noSuchPath();
  Cut cut = cutOf(source, *f);
  return spliced(source, cut.from, cut.to, {});
}

Result<std::string> nodeRelocate(DocNodes roots, std::string_view source, NodeSteps from,
                                 NodeSteps to) {
  std::optional<NodeFound> f = nodeFind(roots, from);
  if (!f || !fits(*f->node, source)) return noSuchPath();
  std::optional<NodeSlot> slot = nodeSlot(source, roots, to);
  if (!slot) return noSuchPath();
  const docNode& n = *f->node;
  size_t c = slot->offset;
  if (slot->atNode && c == n.start) return std::string(source);
  if (c > n.start && c < n.end) return noSuchPath();
  // A node cannot go into one of its own child lists, even where that list's slot sits at
  // the node's very edge (an element without an end tag, a void element).
  for (size_t k = 1; k < to.size(); k++) {
    std::optional<NodeWalk> w = nodeWalk(roots, to.first(k));
    if (w && w->node == &n) return noSuchPath();
  }
  Cut cut = cutOf(source, *f);
  std::string joinOther;
  std::string_view sep = cut.sep;
  // Lists are told apart by their parent: each node has one list of children.
  if (slot->parent != f->parent) {
    joinOther = nodeJoin(source, slot->siblings);
    sep = joinOther;
  }
  std::string_view bytes = source.substr(n.start, n.end - n.start);
  if (c > cut.to) {
    c -= cut.to - cut.from;
  } else {
    c = std::min(c, cut.from);
  }
  std::string shortened = spliced(source, cut.from, cut.to, {});
  if (slot->atNode) return spliced(shortened, c, c, bytes, sep);
  return spliced(shortened, c, c, sep, bytes);
}

}  // namespace corvane::doc
