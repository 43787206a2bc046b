// The line tree of settings files: "name value", "name: value" or "name = value" lines, notes
// starting with '!', and indented settings belonging to the line above them.
#pragma once

#include <optional>
#include <string_view>

#include "doc/doc_node.h"

namespace corvane::doc {

// Parses `data` line by line into "line" nodes (`sep` 0): attrs ("key", the setting's key),
// `text` its value, `start` the line's start (indentation included), `end` the line's end
// without trailing spaces, tabs and carriage return. An indented setting is a child of the
// top-level line above it; that line then carries its whole content as key, no text, and ends
// where its last child ends. `inner` is the node's `end`, so content appended under a line
// goes after it (the body brings its own line feed and indentation). Blank lines and notes
// ('!' first) are skipped; a UTF-8 byte-order mark at offset 0 counts as indentation.
// Nothing (no forest) when the data is not a settings file: an indented line that is no
// setting, a top-level line that is no setting without indented settings under it, or no
// setting line at all. Linear time. Keys and texts view `data`.
std::optional<DocForest> lineTree(std::string_view data);

struct Setting {
  std::string_view key;
  std::string_view value;
  bool setting = false;  // a key of at most three words
};

// Splits one line's content (no indentation or trailing white space, not empty) at its first
// ": ", else its first " = ", else its last space; key and value trimmed. Nothing when the
// first byte is not an ASCII letter or digit, '-', '_' or ':', or when there is no separator.
// A key of more than three white-space-separated words still splits but is no setting.
std::optional<Setting> settingOf(std::string_view content);

}  // namespace corvane::doc
