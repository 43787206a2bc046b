// Edits of one document node through a place: PUT writes the node (or appends a new last
// sibling), MOVE moves it to another slot of the same document, DELETE removes it. The whole
// file is then stored again; every byte outside the touched ranges stays as it was.
#pragma once

#include <string>

#include "http/http.h"
#include "place/node_read.h"
#include "store/store.h"

namespace corvane {

// The edit of a node path: false when `path` is not one (the edit then goes to the file).
// Otherwise answers, like nodeEdit below, for the document that the path leads into.
bool nodeEditAt(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path);

// The edit of the node `target` names (nodeAt). Answers:
//   404 "no such path"                  no document with a tree, or the node operation fails
//                                        (a node or slot that does not exist, a move into itself)
//   405 "this document is read only"    a document whose nodes cannot be edited
//   400 "bad destination"               MOVE whose body is not a clean path, or not a node path
//                                        of the same document
//   402 "storage limit reached"         PUT to a full store
//   405 "method not allowed"            a method other than PUT, MOVE, DELETE
//   500 "could not keep"                the body could not be read or the file not stored
//   204                                  done
// A refused edit changes nothing; the file is replaced atomically by the store.
void nodeEdit(http::ResponseWriter& w, http::Request& r, store& s, const NodeTarget& target);

}  // namespace corvane
