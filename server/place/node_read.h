// Document node paths of a place: resolving "FILE/STEP/STEP..." against a store, reading one
// node, and listing a document's nodes. The edits of a node are in node_edit.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doc/node_roots.h"
#include "http/http.h"
#include "store/store.h"

namespace corvane {

// What a node path names: the document and the steps after it, and the parsed document when
// it could be read (`doc` is absent for an unreadable or missing file, and for a file that
// has no tree at all, such as binary content).
struct NodeTarget {
  std::string file;                // the store path of the document; "" when no prefix is a file
  std::vector<std::string> steps;  // the node steps after it
  std::optional<doc::DocRoots> doc;
};

// Resolves `path` when its last segment is a node step ("name[index]"): the longest leading
// part that is a file of `s`, the steps after it, and that file parsed. Nothing when the last
// segment is no step, or when the whole path is a file whose name only looks like one.
std::optional<NodeTarget> nodeAt(store& s, const std::string& path);

// A read of a node path: false when `path` is not one (the file is served instead). Otherwise
// answers 404 "404 page not found" when no such node exists, or serves the node's bytes with
// "ETag" its git blob id, "Content-Encoding" identity, the document's type (by the document's
// name), a time derived from the bytes, and ranges and validators as for any content.
bool treeRead(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path);

// The listing of a document path: false when no leading part of `path` is a file (a folder is
// listed instead). Otherwise answers {"rows": [...]}: one row per node of the list the steps
// reach, each with its subtree; 404 "no such path" when the steps lead nowhere; {"rows": []}
// for a document that cannot be read or has no tree.
bool nodeListing(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path);

}  // namespace corvane
