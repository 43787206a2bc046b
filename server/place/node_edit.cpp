#include "place/node_edit.h"

#include "base/io.h"
#include "doc/node_path.h"
#include "place/answers.h"
#include "place/tree_edit.h"

namespace corvane {

namespace {

// The new bytes of a PUT: the node written or appended. Nothing when the answer was given.
std::optional<Result<std::string>> putNode(http::ResponseWriter& w, http::Request& r, store& s,
                                           const NodeTarget& t) {
  std::unique_ptr<Reader> body = treeBody(w, r, s);
  if (!body) return std::nullopt;
  Result<std::string> bytes = readAll(*body);
  if (!bytes) {
    answerError(w, 500, "could not keep");
    return std::nullopt;
  }
  return doc::nodeWrite(t.doc->roots, t.doc->source, t.steps, *bytes);
}

// The new bytes of a MOVE: the node moved to the slot that the body names, which must be a
// node path of the same document. Nothing when the answer was given.
std::optional<Result<std::string>> moveNode(http::ResponseWriter& w, http::Request& r, store& s,
                                            const NodeTarget& t) {
  std::optional<std::string> dest = moveDest(w, r);
  if (!dest) return std::nullopt;
  std::optional<NodeTarget> to = nodeAt(s, *dest);
  if (!to || to->file != t.file) {
    answerError(w, 400, "bad destination");
    return std::nullopt;
  }
  return doc::nodeRelocate(t.doc->roots, t.doc->source, t.steps, to->steps);
}

}  // namespace

bool nodeEditAt(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path) {
  std::optional<NodeTarget> t = nodeAt(s, path);
  if (!t) return false;
  nodeEdit(w, r, s, *t);
  return true;
}

void nodeEdit(http::ResponseWriter& w, http::Request& r, store& s, const NodeTarget& target) {
  if (!target.doc) return answerError(w, 404, "no such path");
  if (!target.doc->editable) return answerError(w, 405, "this document is read only");
  std::optional<Result<std::string>> changed;
  if (r.method == "PUT") {
    changed = putNode(w, r, s, target);
  } else if (r.method == "MOVE") {
    changed = moveNode(w, r, s, target);
  } else if (r.method == "DELETE") {
    changed = doc::nodeRemove(target.doc->roots, target.doc->source, target.steps);
  } else {
    return answerError(w, 405, "method not allowed");
  }
  if (!changed) return;
  if (!*changed) return answerError(w, 404, "no such path");
  StringReader bytes(**changed);
  if (!s.put(target.file, bytes)) return answerError(w, 500, "could not keep");
  answerNoContent(w);
}

}  // namespace corvane
