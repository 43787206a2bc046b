// Document nodes shown as listing rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/doc_node.h"
#include "doc/node_path.h"
#include "store/tree_entry.h"

namespace corvane::doc {

// One row per node of the list that the steps reach (the roots for no steps), each with its
// whole subtree in `kids`. "no such path" when the walk fails.
Result<std::vector<treeEntry>> nodeEntries(DocNodes roots, std::string_view source,
                                           NodeSteps steps);

// The row of one node at position `index` among its siblings: name "kind[index]", dir when
// it has children, size and at from its range, id the first 16 hex digits of the SHA-256 of
// its bytes, its trimmed text, label, CSS flag, attributes, and the rows of its children.
// Children are listed no deeper than kMaxNodeDepth levels below the node.
treeEntry nodeEntry(std::string_view source, const docNode& node, size_t index);

// The label of a node: the "key" of a line; the text of a CSS node (with "@property ",
// "@keyframes " or "@counter-style " in front for those kinds); otherwise the name followed by
// " #" and a non-empty id, or " ." and the first word of the class, or the name alone.
std::string nodeLabel(const docNode& node);

}  // namespace corvane::doc
