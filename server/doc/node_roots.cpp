/*
 * Picks a tree for a file's bytes and returns it with the source view that its node offsets count
 * in. nodeRoots moves the data into a heap string and maps the path's extension to a format. It
 * then runs that format's parser, or calls byContent, which sniffs the content type and tests the
 * text's shape. parsed() hands the bytes over to the forest, so the view stays valid wherever the
 * DocRoots is moved. Word documents differ: their forest views extracted paragraph text, is not
 * editable, and the archive bytes are released when nodeRoots returns.
 */
#include "doc/node_roots.h"

#include <memory>
#include <optional>

#include "base/strings.h"
#include "doc/css_tree.h"
#include "doc/docx_nodes.h"
#include "doc/html_tree.h"
#include "doc/json_tree.h"
#include "doc/line_tree.h"
#include "doc/md_tree.h"
#include "doc/plist_tree.h"
#include "http/content.h"

namespace corvane::doc {

namespace {

// kByContent covers both unknown and missing extensions.
enum class DocFormat { kCss, kHtml, kMarkdown, kJson, kPlist, kWordDocument, kByContent };

// The comparisons are exact, so callers pass the lower-cased result of docExtension; "a/theme.CSS"
// becomes ".css". Note ".txt" always means Markdown, even for text that looks like HTML.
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
  // Loops until neither kind of prefix matches, so any mix of white space and repeated byte-order
  // marks is skipped.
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

// The forest of a parse, made to hold the bytes that its nodes view.
DocRoots parsed(DocForest roots, std::unique_ptr<const std::string> data) {
  // The view is taken before the pointer is moved; the heap string itself never moves, so the view
  // stays valid once the forest owns it.
  std::string_view source = *data;
  roots.hold(std::move(data));
  return DocRoots{std::move(roots), source, true, true};
}

// Decides on the content alone, with whole-file offsets.
DocRoots byContent(std::unique_ptr<const std::string> data) {
  std::string_view d = *data;
  // Only a 512-byte prefix is sniffed; substr clamps for shorter data.
  std::string type = http::sniffContentType(d.substr(0, 512));
  // A prefix test; any non-"text/" type yields a default DocRoots, with ok false and no roots.
  if (type.rfind("text/", 0) != 0) return DocRoots{};
  // The skipped view is only used for the shape tests; every parser gets all of d, so offsets
  // count from the first byte of the file.
  std::string_view text = skipLead(d);
  // Order matters: HTML shape first, then valid JSON, then the line tree, and Markdown last as it
  // accepts anything.
  if (htmlShaped(text)) return parsed(htmlTree(d), std::move(data));
  if (jsonValid(text)) return parsed(jsonTree(d), std::move(data));
  // An empty optional means the line tree declined the data.
  if (std::optional<DocForest> lines = lineTree(d))
    return parsed(std::move(*lines), std::move(data));
  return parsed(mdTree(d), std::move(data));
}

}  // namespace

// "a/b.Tar.GZ" gives ".gz"; "a.d/README" gives "" because only the last segment is searched;
// ".htaccess" gives the whole name.
std::string docExtension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : toLower(last.substr(dot));
}

// Expects text already past any leading white space; it skips none itself.
bool htmlShaped(std::string_view text) {
  if (text.size() < 2 || text[0] != '<') return false;
  char c = text[1];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?') return true;
  return text.size() >= 9 && equalFold(text.substr(0, 9), "<!doctype");
}

DocRoots nodeRoots(std::string_view path, std::string data) {
  // The bytes get a home that does not move, so that the nodes' views outlive this call.
  auto held = std::make_unique<const std::string>(std::move(data));
  std::string_view d = *held;
  switch (formatByExtension(docExtension(path))) {
    case DocFormat::kCss:
      return parsed(cssTree(d, 0), std::move(held));
    case DocFormat::kHtml:
      return parsed(htmlTree(d), std::move(held));
    case DocFormat::kMarkdown:
      return parsed(mdTree(d), std::move(held));
    case DocFormat::kJson:
      return parsed(jsonTree(d), std::move(held));
    case DocFormat::kPlist:
      return parsed(plistTree(d), std::move(held));
    case DocFormat::kWordDocument: {
      // Listed by their extracted paragraphs, whose offsets count in that text, not in the
      // archive; so they can be read but never edited by node.
      auto text = docxNodes(d);
      if (!text) return DocRoots{};
      std::string_view source;
      DocForest forest = docxForest(std::move(*text), source);
      return DocRoots{std::move(forest), source, false, true};
    }
    case DocFormat::kByContent:
      return byContent(std::move(held));
  }
  // Reached only for a value outside the enumerators.
  return DocRoots{};
}

}  // namespace corvane::doc
