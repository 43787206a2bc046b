/*
 * Pulls the paragraphs out of a .docx archive. docxNodes feeds "word/document.xml" through
 * Paragraphs, an XmlTokens handler that gathers a paragraph's text from t elements, line breaks
 * and tabs, and takes its kind from numbering or paragraph style. Each non-empty trimmed paragraph
 * is appended to one shared string, with its start and end offsets. docxForest turns those records
 * into childless nodes whose text views that string, which the forest holds.
 */
#include "doc/docx_nodes.h"

#include <memory>

#include "base/strings.h"
#include "doc/office_zip.h"

namespace corvane::doc {

namespace {

// The heading kind a paragraph style names, or "" for a style that is not a heading.
std::string styleKind(std::string_view val) {
  std::string s;
  for (char c : val) {
    if (c != ' ') s += c;
  }
  s = toLower(s);
  if (s == "title") return "h1";
  if (s == "subtitle") return "h2";
  // Spaces are dropped first, so "Heading 3" becomes "heading3" and s[7] = '3' gives "h3".
  if (s.size() >= 8 && s.rfind("heading", 0) == 0 && s[7] >= '1' && s[7] <= '6') {
    return std::string("h") + s[7];
  }
  return {};
}

class Paragraphs : public XmlTokens {
 public:
  explicit Paragraphs(DocxText& out) : out_(out) {}

  void start(std::string_view name, const char** attrs) override {
    if (name == "p") {
      // A new paragraph resets text and kind; numPr and pStyle then set the kind, and whichever
      // comes later wins.
      para_.clear();
      kind_ = "p";
    } else if (name == "t") {
      ++openT_;
    } else if (name == "br") {
      para_ += '\n';
    } else if (name == "tab") {
      para_ += '\t';
    } else if (name == "numPr") {
      kind_ = "li";
    } else if (name == "pStyle") {
      for (size_t i = 0; attrs[i]; i += 2) {
        std::string_view attr = attrs[i];
        // Only the part after the last '\x01' is compared, so a prefixed name still matches "val".
        if (size_t sep = attr.rfind('\x01'); sep != std::string_view::npos) {
          attr.remove_prefix(sep + 1);
        }
        if (attr != "val") continue;
        if (std::string k = styleKind(attrs[i + 1]); !k.empty()) kind_ = k;
      }
    }
  }

  void end(std::string_view name) override {
    if (name == "t") {
      // Text counts only while a t is open; an unmatched end never drives the count below zero.
      if (openT_ > 0) --openT_;
    } else if (name == "p") {
      std::string_view text = trim(para_);
      if (text.empty()) return;
      size_t start = out_.text.size();
      out_.text += text;
      // The range leaves out the line feed: a first paragraph "Hi" gives start 0 and end 2, with
      // text "Hi\n".
      out_.paragraphs.push_back({kind_, start, out_.text.size()});
      out_.text += '\n';
    }
  }

  void text(std::string_view data) override {
    if (openT_ > 0) para_ += data;
  }

 private:
  DocxText& out_;
  std::string kind_ = "p";
  std::string para_;
  int openT_ = 0;
};

}  // namespace

Result<DocxText> docxNodes(std::string_view data, size_t budgetBytes) {
  OfficeZip zip(data);
  DocxText out;
  Paragraphs reader(out);
  OfficeBudget budget{budgetBytes};
  if (!zip.zipPart("word/document.xml", reader, budget)) {
    return fail(Errc::kNotFound, "not a word-processing document");
  }
  // Checked after the part is read, so a document past the limit fails.
  if (budget.exceeded) return fail(Errc::kBadInput, "the document expands past the read limit");
  return out;
}

DocForest docxForest(DocxText text, std::string_view& source) {
  DocForest forest;
  // The text moves onto the heap; the views taken from `source` stay valid once the forest holds
  // it.
  auto held = std::make_unique<const std::string>(std::move(text.text));
  source = *held;
  std::vector<docNode> nodes;
  nodes.reserve(text.paragraphs.size());
  for (const DocxParagraph& p : text.paragraphs) {
    docNode n;
    // Copied into the forest, since `text`'s strings go when this returns.
    n.name = forest.keep(p.name);
    n.text = source.substr(p.start, p.end - p.start);
    n.start = p.start;
    n.inner = n.end = p.end;
    nodes.push_back(n);
  }
  // The nodes are copied into the forest's memory; the local vector is dropped.
  forest.setNodes(forest.keep(DocNodes(nodes)));
  forest.hold(std::move(held));
  return forest;
}

}  // namespace corvane::doc
