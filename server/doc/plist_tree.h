// The property-list document tree, for the old-style text syntax of ".plist" files and of
// ".glyphs" font sources: one node per value, with byte ranges for editing each one in place.
#pragma once

#include <string_view>

#include "doc/doc_node.h"

namespace corvane::doc {

// Parses `data`. When it starts (after white space, // and /* */ comments, and UTF-8
// byte-order marks) with '{' or '(' the forest holds that one root value; otherwise
// it holds the top-level entries of a strings table ("key = value;" lines). Never fails and
// never validates: a loop stops at the first thing it does not understand and keeps what it
// has. Kinds:
//   "object"  { key = value; ... }, its entries' value nodes as `kids`;
//   "array"   ( a, b, ... ), its elements as `kids`;
//   "string"  a quoted string (`text` decoded by JSON string rules, the raw token when that
//             fails) or a bare token that is no number (`text` the token);
//   "number"  a bare token holding a digit that reads whole as a 64-bit floating-point number.
// An entry's node has attrs ("key", the key: a quoted key decoded, a bare one as written),
// starts at the key's first byte and, when a ';' follows its value, ends one past that ';'.
// `sep` is ',' for the elements of an array and for a root array, ';' for every other node,
// entries whose value is an array included: it is the byte between the node and its
// siblings, and an entry that ends with its own ';' needs no other. `inner` of a container is
// where its loop stopped (its closing bracket in well-formed input), of a scalar its start.
// At most kMaxNodeDepth levels of nodes are built; deeper values stay inside their parent's
// range. Linear time, no recursion. Texts and keys view `data` where nothing was decoded.
DocForest plistTree(std::string_view data);

}  // namespace corvane::doc
