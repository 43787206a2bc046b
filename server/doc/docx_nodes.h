// The paragraphs of a word-processing document (.docx): plain text for the "text"
// representation, and a flat list of read-only paragraph nodes for its tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/doc_node.h"
#include "doc/office_zip.h"

namespace corvane::doc {

// One non-empty paragraph. Its text is text.substr(start, end - start) of the DocxText it
// belongs to; as a node it has that name, text and range (inner = end), no children and no
// attributes.
struct DocxParagraph {
  std::string name;  // "p", "li" (numbered or bulleted), or "h1" to "h6" (by paragraph style)
  size_t start = 0;
  size_t end = 0;
};

struct DocxText {
  std::vector<DocxParagraph> paragraphs;  // document order, never nested
  std::string text;  // every non-empty paragraph's trimmed text followed by a line feed
};

// Reads "word/document.xml" of the archive in `data`. Line breaks inside a paragraph become
// line feeds and tabs tabs; only the text of `t` elements counts (deleted text and field
// instructions do not). Styles "Title" and "Subtitle" make h1 and h2, "Heading N" (1 to 6,
// spaces and case ignored) hN; numbering makes li. An XML error ends the text where it occurs.
// Errors: kNotFound when `data` is not a ZIP archive or has no "word/document.xml"; kBadInput
// when the part inflates past `budget` bytes.
Result<DocxText> docxNodes(std::string_view data, size_t budget = kOfficeBudget);

// The paragraphs as a forest of read-only nodes (no children, no attributes, sep 0), which holds
// the extracted text that their offsets count in; `source` is set to that text.
DocForest docxForest(DocxText text, std::string_view& source);

}  // namespace corvane::doc
