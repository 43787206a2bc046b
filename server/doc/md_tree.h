// The Markdown document tree: a flat list of blocks (front matter, headings, fenced code,
// rules, lists of items, block quotes, paragraphs) with byte ranges for editing each one in
// place. A line scanner over a small block grammar; inline markup stays in the text as written
// and lists are never nested.
#pragma once

#include <optional>
#include <string_view>

#include "doc/doc_node.h"

namespace corvane::doc {

// Splits `data` into blocks, in order; possibly none. Never fails; linear time. Lines are the
// pieces between line feeds and a block never includes the line feed that ends its last line.
// Kinds (all with `sep` 0):
//   "head"        front matter: a first line "---" up to the next line starting with "---";
//                 `text` the lines between, `inner` the start of its second line;
//   "pre"         fenced code from a ``` line to the next (to the end of the text when
//                 unclosed); `text` the lines between, attrs ("lang", info) when the opening
//                 fence has info; `inner` the start of its second line;
//   "h1".."h6"    a heading line, `text` after the marks, `inner` where that text starts;
//   "hr"          a rule line;
//   "ul", "ol"    a run of list item lines of one kind, each an "li" child (`text` after the
//                 marker, `inner` where it starts);
//   "blockquote"  a run of quoted lines, `text` the lines without their '>', joined by LF;
//   "p"           a run of other lines, `text` the trimmed lines joined by LF.
// A line that starts with "<!--" at its first byte hides everything up to the next "-->" and
// the rest of that line. `inner` is the start of the block unless said otherwise. Texts view
// `data` where they are a piece of it: keep `data` alive and unchanged while the forest is
// used, or hand it to the forest (DocForest::hold).
DocForest mdTree(std::string_view data);

// The line tests, each on one line (no line feed). "Leading spaces" are spaces only.

// A fence: after leading spaces, three backticks. The answer is the rest of the line, trimmed
// (the info); nothing for another line.
std::optional<std::string_view> mdFence(std::string_view line);

// After leading spaces the line starts with '>'.
bool mdQuoted(std::string_view line);

struct MdHeading {
  int level = 0;    // 1 to 6
  size_t text = 0;  // offset in the line just past the space after the marks
};
// After leading spaces, one to six '#' and a space.
std::optional<MdHeading> mdHeading(std::string_view line);

// The trimmed line has at least three bytes, the first '*', '-' or '_', and nothing but that
// byte and spaces.
bool mdRule(std::string_view line);

struct MdBullet {
  std::string_view kind;  // "ul" or "ol"
  size_t text = 0;        // offset in the line of the item's text
};
// After leading spaces, '*', '+' or '-' and a space ("ul"), or digits, '.' or ')' and a space
// ("ol").
std::optional<MdBullet> mdBullet(std::string_view line);

}  // namespace corvane::doc
