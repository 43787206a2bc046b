/*
 * Turns parsed document nodes into listing rows. nodeEntries walks the steps to a child list and
 * asks nodeEntry for one row per node. nodeEntry starts entryAt at depth 1, and entryAt recurses
 * through the children while counting depth, stopping at kMaxNodeDepth. Each row carries a short
 * SHA-256 digest of the node's source bytes and a label from nodeLabel.
 */
#include "doc/node_entry.h"

#include <openssl/evp.h>

#include "base/strings.h"

namespace corvane::doc {

namespace {

// The first 16 lower-case hex digits of the SHA-256 of the bytes.
std::string shortDigest(std::string_view bytes) {
  // Returns an empty id when hashing fails or yields fewer than 8 bytes. Otherwise the first 8
  // bytes become 16 hex digits.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) || len < 8)
    return {};
  return hexOf(std::string_view(reinterpret_cast<const char*>(md), 8));
}

// Returns the first attribute with exactly this name. Later duplicates are ignored, and the match
// is case-sensitive.
const std::string_view* firstAttr(const docNode& n, std::string_view name) {
  for (const auto& [k, v] : n.attrs)
    if (k == name) return &v;
  return nullptr;
}

treeEntry entryAt(std::string_view source, const docNode& node, size_t index, int depth) {
  treeEntry e;
  e.name.reserve(node.name.size() + 8);
  e.name.append(node.name).append("[").append(std::to_string(index)).append("]");
  e.dir = !node.kids.empty();
  // Only the digest's slice is clamped to the source, so a foreign tree cannot read past it. Size
  // and at still come from the raw range, and size is 0 when end is before start.
  size_t start = std::min(node.start, source.size());
  size_t end = std::min(std::max(node.end, start), source.size());
  e.size = int64_t(node.end >= node.start ? node.end - node.start : 0);
  e.at = int64_t(node.start);
  e.id = shortDigest(source.substr(start, end - start));
  e.text = trim(node.text);
  e.label = nodeLabel(node);
  e.rule = isCssKind(node.name);
  e.attrs.reserve(node.attrs.size());
  for (const auto& [k, v] : node.attrs) e.attrs.emplace_back(k, v);
  // A row at depth kMaxNodeDepth gets no children, so a listing never holds more than
  // kMaxNodeDepth levels.
  if (depth < kMaxNodeDepth) {
    e.kids.reserve(node.kids.size());
    for (size_t i = 0; i < node.kids.size(); i++)
      e.kids.push_back(entryAt(source, node.kids[i], i, depth + 1));
  }
  return e;
}

}  // namespace

Result<std::vector<treeEntry>> nodeEntries(DocNodes roots, std::string_view source,
                                           NodeSteps steps) {
  std::optional<NodeWalk> w = nodeWalk(roots, steps);
  if (!w) return noSuchPath();
  std::vector<treeEntry> rows;
  rows.reserve(w->kids.size());
  for (size_t i = 0; i < w->kids.size(); i++) rows.push_back(nodeEntry(source, w->kids[i], i));
  return rows;
}

treeEntry nodeEntry(std::string_view source, const docNode& node, size_t index) {
  return entryAt(source, node, index, 1);
}

std::string nodeLabel(const docNode& node) {
  if (node.name == "line") {
    const std::string_view* key = firstAttr(node, "key");
    return key ? std::string(*key) : std::string();
  }
  if (isCssKind(node.name)) {
    std::string text(trim(node.text));
    if (node.name == "property") return "@property " + text;
    if (node.name == "keyframes") return "@keyframes " + text;
    if (node.name == "counterstyle") return "@counter-style " + text;
    return text;
  }
  // fields splits the class on white space, so "  menu main" gives ".menu". An empty id, or a
  // class of spaces alone, leaves just the name.
  std::string name(node.name);
  if (const std::string_view* id = firstAttr(node, "id"); id && !id->empty())
    return name + " #" + std::string(*id);
  if (const std::string_view* cls = firstAttr(node, "class")) {
    std::vector<std::string> words = fields(*cls);
    if (!words.empty()) return name + " ." + words[0];
  }
  return name;
}

}  // namespace corvane::doc
