/*
 * Builds the settings-file tree in one pass over the lines. lineTree trims each line, skips blanks
 * and notes, and asks settingOf for a key and value. A DocBuilder collects the nodes: an indented
 * setting after a top-level line opens that line as its parent, and the next top-level line closes
 * it. Three flags carry state from line to line: whether a top-level line exists, whether it still
 * needs settings under it, and whether its children are open.
 */
#include "doc/line_tree.h"

#include <cstring>

#include "doc/doc_builder.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isDocSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isDocSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool keyByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

size_t words(std::string_view s) {
  size_t n = 0;
  bool inWord = false;
  for (char c : s) {
    bool space = isDocSpace(c);
    if (!space && !inWord) n++;
    inWord = !space;
  }
  return n;
}

}  // namespace

std::optional<Setting> settingOf(std::string_view content) {
  // A first byte such as '#' or '[' rules the line out before any search, so heading and section
  // lines are never settings.
  if (content.empty() || !keyByte(content[0])) return std::nullopt;
  size_t at = content.find(": ");
  size_t width = 2;
  if (at == npos) {
    at = content.find(" = ");
    width = 3;
  }
  if (at == npos) {
    // Falling back to the last space puts every word but the last into the key: "name My App"
    // gives key "name My" and value "App".
    at = content.rfind(' ');
    width = 1;
  }
  if (at == npos) return std::nullopt;
  Setting s;
  s.key = trimSpace(content.substr(0, at));
  s.value = trimSpace(content.substr(at + width));
  s.setting = words(s.key) <= 3;
  return s;
}

std::optional<DocForest> lineTree(std::string_view data) {
  DocForest forest;
  DocBuilder b(forest);
  bool haveTop = false, pending = false, open = false;
  std::string_view topContent;  // the whole content of the current top-level line
  size_t nodes = 0;
  for (size_t at = 0; at < data.size();) {
    const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
    size_t lineEnd = lf ? size_t(static_cast<const char*>(lf) - data.data()) : data.size();
    size_t next = lf ? lineEnd + 1 : data.size();
    size_t end = lineEnd;
    while (end > at && (data[end - 1] == ' ' || data[end - 1] == '\t' || data[end - 1] == '\r'))
      end--;
    size_t from = at;
    // Skipping the byte-order mark here marks the first line as indented, but with haveTop still
    // false it stays top-level.
    if (at == 0 && data.substr(0, kBom.size()) == kBom) from = kBom.size();
    while (from < end && (data[from] == ' ' || data[from] == '\t')) from++;
    bool indented = from > at;
    std::string_view content = data.substr(from, end > from ? end - from : 0);
    size_t start = at;
    at = next;
    if (content.empty() || content[0] == '!') continue;
    std::optional<Setting> s = settingOf(content);
    bool setting = s && s->setting;
    // An indented line before any top-level line falls through and becomes top-level itself.
    if (indented && haveTop) {
      if (!setting) return std::nullopt;
      if (!open) {
        // The top-level line above becomes a heading for the settings under it.
        docNode& top = b.last();
        docAttr key{"key", topContent};
        top.attrs = forest.keep(std::span<const docAttr>(&key, 1));
        top.text = {};
        b.open();
        open = true;
      }
      docNode& kid = b.add("line", start, end, end);
      docAttr key{"key", s->key};
      kid.attrs = forest.keep(std::span<const docAttr>(&key, 1));
      kid.text = s->value;
      // Each child stretches its parent's end and inner to its own end, so the heading's range
      // covers every setting under it.
      b.top().end = end;
      b.top().inner = end;
      pending = false;
      nodes++;
      continue;
    }
    // A top-level line that was no setting and got no indented settings rejects the whole file
    // once the next top-level line arrives.
    if (pending) return std::nullopt;
    if (open) {
      b.close();
      open = false;
    }
    docNode& n = b.add("line", start, end, end);
    docAttr key{"key", s ? s->key : std::string_view()};
    n.attrs = forest.keep(std::span<const docAttr>(&key, 1));
    if (s) n.text = s->value;
    haveTop = true;
    topContent = content;
    pending = !setting;
    nodes++;
  }
  // The same holds at the end of the data: "a 1\nserver" finishes with pending set and returns
  // nothing.
  if (pending || nodes == 0) return std::nullopt;
  b.finish();
  return forest;
}

}  // namespace corvane::doc
