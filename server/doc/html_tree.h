// A tolerant, single-pass tag scanner that turns HTML and SVG into element nodes whose byte
// ranges allow reading and editing each element in place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/doc_node.h"

namespace corvane::doc {

// Parses `data` into its top-level elements. Never fails and never reads outside `data`;
// the result may be empty. Names, attribute values without references, and text are views
// into `data`: keep it alive and unchanged while the forest is used, or hand it to the forest
// (DocForest::hold). Elements: lower-cased tag name, attributes in source order (names
// as written, values with character references decoded), the raw text directly inside, child
// elements (for `style`, the CSS nodes of its content with offsets into `data`). Comments,
// doctypes, CDATA and processing instructions make no nodes. Void elements and self-closing
// tags are complete at once; a small fixed set of start tags closes an open element
// implicitly; script, style, textarea and title hold raw text up to their end tag. `inner` is
// the '<' of the end tag; an element without one gets inner = end = where it stops. Elements
// nested deeper than kMaxNodeDepth make no nodes: their bytes stay inside their deepest built
// ancestor. Runs in time linear in the input and needs no recursion.
DocForest htmlTree(std::string_view data);

// What htmlOpenTag reads from one start tag.
struct HtmlOpenTag {
  std::string name;  // lower-cased; empty when no tag starts at the offset
  std::vector<std::pair<std::string, std::string>> attrs;
  size_t end = 0;  // just past the '>', or text.size() when the text ends first
  bool selfClosing = false;
};

// Reads the start tag whose '<' is at `lt` (lt < text.size()).
HtmlOpenTag htmlOpenTag(std::string_view text, size_t lt);

}  // namespace corvane::doc
