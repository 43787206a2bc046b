// The JSON document tree: one node per value, with byte ranges for editing each one in place.
#pragma once

#include <optional>
#include <string_view>

#include "doc/doc_node.h"

namespace corvane::doc {

// Parses the JSON text `data` into a forest holding the root value's node, or no node when the
// data holds nothing but white space. Never fails and never validates: a container's loop
// stops at the first thing it does not understand and keeps what it has; text after the first
// complete value belongs to no node. UTF-8 byte-order marks before the root value pass as
// white space. Kinds:
//   "object"  { ... }, its members' value nodes as `kids`, `text` empty;
//   "array"   [ ... ], its elements as `kids`, `text` empty;
//   "string"  a quoted string, `text` decoded by JSON rules, or the raw token (quotes
//             included) when it does not decode;
//   "bool"    true / false, "null" null, "number" any other bare token (an empty one too),
//             `text` the token.
// Every node has `sep` ','. A member's node has attrs ("key", the decoded key, or the raw
// quoted key when it does not decode) and starts at the key's opening quote, so that editing
// the node carries its key. `inner` of a container is where its member loop stopped (its
// closing bracket in well-formed input), of a scalar its end. At most kMaxNodeDepth levels of
// nodes are built; deeper values stay inside their parent's range. Linear time, no recursion.
// Texts and keys view `data` where no decoding changed them: keep `data` alive and unchanged
// while the forest is used, or hand it to the forest (DocForest::hold).
DocForest jsonTree(std::string_view data);

// Whether `text` is exactly one JSON value (RFC 8259) with optional white space around it:
// strict grammar, strings free of control characters and bad escapes. Linear time, no
// recursion, any nesting depth.
bool jsonValid(std::string_view text);

// Decodes a quoted JSON string token (quotes included): the escapes \" \\ \/ \b \f \n \r \t
// and \uXXXX (surrogate pairs joined; a lone surrogate becomes U+FFFD). Nothing when the token
// is not closed, holds a control character or a bad escape. `scratch` receives the decoded
// bytes when the token holds an escape; otherwise the answer is a view into `token`.
std::optional<std::string_view> jsonUnquote(std::string_view token, std::string& scratch);

// Where the string token that opens at `p` (a '"') ends: just past the next '"' that no
// backslash escapes, or the end of the text.
size_t jsonStringEnd(std::string_view s, size_t p);

}  // namespace corvane::doc
