#include "doc/node_roots.h"

#include "base/strings.h"
#include "doc/css_tree.h"
#include "doc/html_tree.h"
#include "http/content.h"

namespace corvane::doc {

namespace {

enum class DocFormat { kCss, kHtml, kMarkdown, kJson, kPlist, kWordDocument, kByContent };

DocFormat formatByExtension(std::string_view ext) {
  if (ext == ".css") return DocFormat::kCss;
  if (ext == ".htm" || ext == ".html" || ext == ".svg") return DocFormat::kHtml;
  if (ext == ".md" || ext == ".markdown" || ext == ".txt") return DocFormat::kMarkdown;
  if (ext == ".json") return DocFormat::kJson;
  if (ext == ".plist" || ext == ".glyphs") return DocFormat::kPlist;
  if (ext == ".docx") return DocFormat::kWordDocument;
  return DocFormat::kByContent;
}

// Leading spaces, tabs, CR, LF and UTF-8 byte-order marks.
std::string_view skipLead(std::string_view s) {
  for (;;) {
    if (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n')) {
      s.remove_prefix(1);
    } else if (s.substr(0, 3) == "\xEF\xBB\xBF") {
      s.remove_prefix(3);
    } else {
      return s;
    }
  }
}

DocRoots parsed(DocForest roots, std::string_view data) {
  return DocRoots{std::move(roots), std::string(data), true, true};
}

// A text format whose tree this library does not have yet: readable as a whole file, no
// nodes, and no edits offered, so nothing can be spliced at made-up offsets.
DocRoots withoutTree(std::string_view data) { return DocRoots{{}, std::string(data), false, true}; }

DocRoots byContent(std::string_view data) {
  std::string type = http::sniffContentType(data.substr(0, 512));
  if (type.rfind("text/", 0) != 0) return DocRoots{};
  if (htmlShaped(skipLead(data))) return parsed(htmlTree(data), data);
  return withoutTree(data);
}

}  // namespace

std::string docExtension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : toLower(last.substr(dot));
}

bool htmlShaped(std::string_view text) {
  if (text.size() < 2 || text[0] != '<') return false;
  char c = text[1];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?') return true;
  return text.size() >= 9 && equalFold(text.substr(0, 9), "<!doctype");
}

DocRoots nodeRoots(std::string_view path, std::string_view data) {
  switch (formatByExtension(docExtension(path))) {
    case DocFormat::kCss:
      return parsed(cssTree(data, 0), data);
    case DocFormat::kHtml:
      return parsed(htmlTree(data), data);
    case DocFormat::kMarkdown:
    case DocFormat::kJson:
    case DocFormat::kPlist:
      return withoutTree(data);
    case DocFormat::kWordDocument:
      // Word documents are listed by their extracted text, which needs the archive reader.
      return DocRoots{};
    case DocFormat::kByContent:
      return byContent(data);
  }
  return DocRoots{};
}

}  // namespace corvane::doc
