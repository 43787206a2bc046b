// The choice of tree for a file: by its extension, or by its content when the extension says
// nothing.
#pragma once

#include <string>
#include <string_view>

#include "doc/doc_node.h"

namespace corvane::doc {

struct DocRoots {
  DocForest roots;          // holds the source bytes too, so it may be moved out on its own
  std::string_view source;  // the bytes every offset of `roots` counts in, held by `roots`
  bool editable = false;    // edits by node path may be offered
  bool ok = false;          // false: the file has no tree at all (non-text content)
};

// Parses a file by the extension of `path` (only that is used), editable, source = data:
//   ".css" CSS tree; ".htm", ".html", ".svg" HTML tree; ".md", ".markdown", ".txt" Markdown
//   tree; ".json" JSON tree; ".plist", ".glyphs" property-list tree.
//   ".docx": its paragraphs, read only; the offsets count in the extracted text, which
//   becomes the source (not ok when the archive cannot be read).
// Any other extension is decided by content: unless the first 512 bytes sniff as a "text/"
// type the file has no tree (not ok). Otherwise, looking at the text with its leading white
// space and byte-order marks skipped: HTML-shaped text gets the HTML tree, valid JSON the JSON
// tree, a settings file the line tree (when it accepts the data), anything else the Markdown
// tree; all editable. Parsers always see the whole, unchanged data.
// The data is taken over (move it in to avoid a copy).
DocRoots nodeRoots(std::string_view path, std::string data);

// The extension of the last segment of `path`, from its last '.' on, lower-cased; empty
// when that segment has no '.'.
std::string docExtension(std::string_view path);

// Whether text starts like markup: at least two bytes, '<' first, then an ASCII letter or
// '?', or the nine bytes "<!doctype" in any case.
bool htmlShaped(std::string_view text);

}  // namespace corvane::doc
