// A brace-counting scanner that turns a style sheet into nodes for its rules, at-rule blocks,
// statements and comments, with byte ranges for editing each one in place.
#pragma once

#include <string_view>
#include <vector>

#include "doc/doc_builder.h"
#include "doc/doc_node.h"

namespace corvane::doc {

// Parses the style sheet `text`; every offset is `base` plus the offset within `text`, so the
// content of an HTML style element carries offsets into the HTML file. Never fails and never
// reads outside `text`. Kinds: "rule" (selector in `text`, declarations as `attrs`, nested
// rules as `kids`), "group" (any other at-rule block, its sheet as `kids`), "keyframes" (name
// in `text`), "fontface", "property", "counterstyle" (declarations as `attrs`), "statement"
// (text ended by ';' outside any block) and "comment". Braces are counted without regard to
// strings or comments. A block's `inner` is its closing '}' and `end` one past it; an
// unbalanced block runs to the end of the text. At most `maxDepth` levels of nodes are built
// (none when it is below 1); deeper blocks stay inside their parent's range. Linear time.
// Texts, selectors and declarations are views into `text`: keep it alive and unchanged while
// the forest is used, or hand it to the forest (DocForest::hold).
DocForest cssTree(std::string_view text, size_t base, int maxDepth = kMaxNodeDepth);

// The same nodes added to the innermost open node of `builder` (its roots when none is open),
// for a style sheet inside another document.
void cssTreeInto(DocBuilder& builder, std::string_view text, size_t base, int maxDepth);

// How cssTreeWith reads a sheet. The tree is the same whichever is used; tests hold them to
// that. kPlainReading finds every brace pair up front and uses no SIMD; the others stream
// through the sheet once, finding its structural bytes with SIMD up to the level named (as
// far as the build and the processor have it), and fall back to the plain reading for sheets
// it cannot stream (a skipped comment with a brace inside).
enum class CssSimd { kPlainReading, kNone, kSse2, kAvx2, kBest = kAvx2 };
void cssTreeWith(CssSimd simd, DocBuilder& builder, std::string_view text, size_t base,
                 int maxDepth);

// The declarations of a block: split at ';', each piece cut at its first ':' into a trimmed
// property and value. Pieces without ':', with an empty side, or with a brace in the
// property are not declarations. The pairs are views into `block`.
std::vector<docAttr> cssDecls(std::string_view block);

// Whether a lower-cased prelude names a keyframes block ("@keyframes", "@-webkit-keyframes",
// also without the '@').
bool cssKeyframes(std::string_view prelude);

}  // namespace corvane::doc
