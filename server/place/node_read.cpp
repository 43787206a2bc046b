/*
 * Resolves node paths against a store and answers reads and listings of document nodes. nodeAt,
 * also used by the edit code, splits a path into the longest prefix that is a file of the store
 * plus the steps after it, and parses that file; treeRead walks the steps to one node and serves
 * its byte range, while nodeListing lists the entries the steps reach. Both return false only when
 * the path is no node path, so the caller serves the file or folder instead.
 */
#include "place/node_read.h"

#include <nlohmann/json.hpp>

#include "doc/node_entry.h"
#include "doc/node_path.h"
#include "git/history.h"
#include "http/content.h"
#include "http/json_out.h"
#include "place/answers.h"
#include "store/entry_json.h"
#include "sync/blobs.h"

namespace corvane {

namespace {

// The callback lets splitNodePath test candidate prefixes against this store, so the split depends
// on which files exist and not on the text alone.
std::optional<doc::NodeSplit> splitIn(store& s, const std::string& path) {
  return doc::splitNodePath(path, [&s](std::string_view p) { return s.isFile(std::string(p)); });
}

// The document parsed, when it can be read and has a tree.
std::optional<doc::DocRoots> parsedFile(store& s, const std::string& file) {
  std::optional<std::string> bytes = s.read(file);
  if (!bytes) return std::nullopt;
  doc::DocRoots d = doc::nodeRoots(file, std::move(*bytes));
  // A document that reads but has no tree gives nothing, the same as an unreadable one.
  if (!d.ok) return std::nullopt;
  return d;
}

std::string lastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<NodeTarget> nodeAt(store& s, const std::string& path) {
  // A text check first: a path whose last segment is no step never touches the store.
  if (!doc::hasNodeStep(path)) return std::nullopt;
  NodeTarget t;
  std::optional<doc::NodeSplit> split = splitIn(s, path);
  if (split) {
    if (split->steps.empty()) return std::nullopt;  // a file whose name only looks like a step
    t.file = std::move(split->file);
    t.steps = std::move(split->steps);
    t.doc = parsedFile(s, t.file);
  }
  return t;
}

bool treeRead(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path) {
  std::optional<NodeTarget> t = nodeAt(s, path);
  if (!t) return false;
  std::optional<doc::NodeWalk> walk;
  if (t->doc) walk = doc::nodeWalk(t->doc->roots, t->steps);
  // The bound on end keeps the substr below inside the source when a node's range runs past it.
  if (!walk || !walk->node || walk->node->end > t->doc->source.size()) {
    answerError(w, 404, "404 page not found");
    return true;
  }
  const doc::docNode& n = *walk->node;
  std::string_view bytes = t->doc->source.substr(n.start, n.end - n.start);
  w.header().set("Content-Encoding", "identity");
  // The tag is set before serveContent so that a matching If-None-Match can be answered 304.
  w.header().set("ETag", "\"" + blobID(bytes) + "\"");
  http::serveContent(w, r, lastSegment(t->file), momentOf(bytes), bytes);
  return true;
}

bool nodeListing(http::ResponseWriter& w, http::Request&, store& s, const std::string& path) {
  std::optional<doc::NodeSplit> split = splitIn(s, path);
  if (!split) return false;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // A document that cannot be read or has no tree leaves rows empty instead of answering 404.
  if (std::optional<doc::DocRoots> d = parsedFile(s, split->file)) {
    Result<std::vector<treeEntry>> entries = doc::nodeEntries(d->roots, d->source, split->steps);
    if (!entries) {
      answerError(w, 404, "no such path");
      return true;
    }
    rows = *entries;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rows"] = std::move(rows);
  answerJSON(w, http::jsonText(out));
  return true;
}

}  // namespace corvane
