// Random replace, append, remove and move operations on real-world-shaped documents (HTML,
// SVG, CSS, JSON, property lists, Markdown, settings files): every byte outside the touched
// range stays identical, and the result parses again with the expected node at the expected
// path.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "base/strings.h"
#include "doc/html_tree.h"
#include "doc/node_path.h"
#include "doc/node_roots.h"
#include "doc/test_shape.h"

namespace corvane::doc {
namespace {

using Steps = std::vector<std::string>;

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(DOC_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// White space and at most one separator byte (',' between JSON values, for instance).
bool isSeparatorOnly(std::string_view s, char sep) {
  int seps = 0;
  for (char c : s) {
    if (sep && c == sep && ++seps == 1) continue;
    if (!isDocSpace(c)) return false;
  }
  return true;
}

// The formats whose nodes are values or lines rather than markup, each with its own rules
// for which edits keep a file parseable the same way.
enum class Data { kNone, kJson, kPlist, kMarkdown, kLines };

Data dataOf(std::string_view name) {
  std::string ext = docExtension(name);
  if (ext == ".json") return Data::kJson;
  if (ext == ".glyphs" || ext == ".plist") return Data::kPlist;
  if (ext == ".md") return Data::kMarkdown;
  if (ext == ".conf") return Data::kLines;
  return Data::kNone;
}

Steps plus(Steps s, std::string_view name, size_t i) {
  s.push_back(std::string(name) + "[" + std::to_string(i) + "]");
  return s;
}

// One list of siblings in the current tree: the roots or a node's children.
struct List {
  Steps path;  // steps of the parent
  const docNode* parent = nullptr;
  DocNodes kids;
  bool css = false;  // CSS nodes live here
};

void collect(DocNodes kids, const docNode* parent, const Steps& path, bool css,
             std::vector<List>& out) {
  out.push_back(List{path, parent, kids, css});
  for (size_t i = 0; i < kids.size(); i++) {
    const docNode& k = kids[i];
    bool kidsCss = isCssKind(k.name) || k.name == "style";
    collect(k.kids, &k, plus(path, k.name, i), kidsCss, out);
  }
}

const char* kImpliedBySameName[] = {"p",  "li",     "dt",       "dd",    "tr",    "td",
                                    "th", "option", "optgroup", "thead", "tbody", "tfoot"};

// An element whose bytes end on their own: an end tag, a void or self-closed tag.
bool selfContained(std::string_view src, const docNode& n) {
  if (n.name == "statement" || n.name == "comment") return true;
  if (isCssKind(n.name)) return n.inner < n.end;  // has its closing brace
  if (src.compare(n.inner, 2, "</") == 0 && n.inner < n.end) return true;
  if (!n.kids.empty() || n.inner != n.end) return false;
  static const char* kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                "input", "link", "meta", "param", "source", "track", "wbr"};
  for (const char* v : kVoid)
    if (n.name == v) return true;
  return n.end >= 2 && src.compare(n.end - 2, 2, "/>") == 0;
}

bool allSelfContained(std::string_view src, const List& l) {
  for (const docNode& n : l.kids)
    if (!selfContained(src, n)) return false;
  return true;
}

bool isLoose(const docNode& n) { return n.name == "statement" || n.name == "comment"; }

// Statements and comments inside a style rule are only children while a nested block follows
// or precedes them in the right way; lists holding them are left alone, as the format wants.
bool looseInRule(const List& l) {
  if (!l.parent || l.parent->name != "rule") return false;
  for (const docNode& n : l.kids)
    if (isLoose(n)) return true;
  return false;
}

// Whether a CSS rule can take one more child at the end without its declarations turning
// into a selector: the text before its closing brace is empty or ends a declaration or block.
bool cssTakesChild(std::string_view src, const List& l) {
  if (!l.kids.empty() && !selfContained(src, l.kids.back())) return false;
  if (!l.parent) return true;
  std::string_view k = l.parent->name;
  if (k == "group" || k == "keyframes" || k == "style") return true;
  if (k != "rule" || looseInRule(l)) return false;
  if (!l.kids.empty()) return true;
  std::string_view head = src.substr(l.parent->start, l.parent->inner - l.parent->start);
  std::string_view content = trim(head.substr(head.find('{') + 1));
  return content.empty() || content.back() == ';' || content.back() == '}';
}

// Whether an HTML element can take a child element before its end.
bool htmlTakesChild(std::string_view src, const List& l) {
  if (!l.parent) return true;
  std::string_view k = l.parent->name;
  if (k == "script" || k == "style" || k == "title" || k == "textarea") return false;
  return l.parent->inner < l.parent->end || !selfContained(src, *l.parent);
}

std::string cssBody(std::string_view kind, int k) {
  std::string r = "r" + std::to_string(k);
  if (kind == "statement") return "@import \"" + r + ".css\";";
  if (kind == "comment") return "/* " + r + " */";
  if (kind == "group") return "@media " + r + " { .a { b: c } }";
  if (kind == "keyframes") return "@keyframes " + r + " { from { a: b } }";
  if (kind == "fontface") return "@font-face { font-family: " + r + " }";
  if (kind == "property") return "@property --" + r + " { syntax: \"*\" }";
  if (kind == "counterstyle") return "@counter-style " + r + " { system: cyclic }";
  return "." + r + " { k: v; }";
}

std::string htmlBody(std::string_view name, std::string_view src, const docNode& n, int k) {
  std::string open = "<" + std::string(name) + " data-r=\"" + std::to_string(k) + "\"";
  if (n.name == name && n.inner == n.end && n.kids.empty() && selfContained(src, n))
    return open + "/>";
  return open + ">r</" + std::string(name) + ">";
}

// A value of the kind `name` in JSON or property-list syntax.
std::string valueBody(Data d, std::string_view name, int k) {
  std::string r = std::to_string(k);
  if (d == Data::kJson) {
    if (name == "string") return "\"r" + r + "\"";
    if (name == "bool") return "true";
    if (name == "null") return "null";
    if (name == "object") return "{\"k\": " + r + "}";
    if (name == "array") return "[" + r + "]";
    return r;
  }
  if (name == "string") return "r" + r;
  if (name == "object") return "{ k = " + r + "; }";
  if (name == "array") return "(" + r + ")";
  return r;
}

// The bytes of a node named `name` in the list `l` of a data format: members and entries
// bring their key (and an entry its ';'), indented lines their indentation.
std::string dataBody(Data d, const List& l, std::string_view name, int k) {
  std::string r = std::to_string(k);
  bool keyed = l.parent && l.parent->name == "object";
  switch (d) {
    case Data::kJson:
      return keyed ? "\"r" + r + "\": " + valueBody(d, name, k) : valueBody(d, name, k);
    case Data::kPlist:
      return keyed ? "r" + r + " = " + valueBody(d, name, k) + ";" : valueBody(d, name, k);
    case Data::kMarkdown:
      if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return std::string(size_t(name[1] - '0'), '#') + " r" + r;
      if (name == "hr") return "***";
      if (name == "pre") return "```\nr" + r + "\n```";
      if (name == "blockquote") return "> r" + r;
      if (name == "ul" || (name == "li" && l.parent->name == "ul")) return "- r" + r;
      if (name == "ol" || name == "li") return "1. r" + r;
      return "r" + r + " text";
    case Data::kLines:
      return std::string(l.parent ? "  k" : "k") + r + " v" + r;
    case Data::kNone:
      break;
  }
  return {};
}

// The name of a node that can be appended to `l` in a data format, empty when none can: a
// value in an open container; a Markdown block after blocks kept apart by blank lines, or an
// item in a list of two or more (one item alone has no layout to copy); a settings line at the
// top or under a top-level line.
std::string dataAppendable(Data d, std::string_view src, const List& l) {
  switch (d) {
    case Data::kJson:
    case Data::kPlist:
      return l.parent && (l.parent->name == "object" || l.parent->name == "array") &&
                     l.parent->inner < l.parent->end
                 ? "number"
                 : "";
    case Data::kMarkdown:
      if (!l.parent) return nodeJoin(src, l.kids).find("\n\n") != std::string::npos ? "p" : "";
      return (l.parent->name == "ul" || l.parent->name == "ol") && l.kids.size() >= 2 ? "li" : "";
    case Data::kLines:
      return !l.parent || l.path.size() == 1 ? "line" : "";
    case Data::kNone:
      break;
  }
  return "";
}

// Whether a node of `l` can go without changing how the rest parses: the root value of JSON and
// property lists stays, and a settings line keeps at least one sibling (a heading line without
// settings under it, or a file without lines, is no settings file).
bool dataRemovable(Data d, const List& l) {
  if (d == Data::kJson || d == Data::kPlist) return l.parent != nullptr;
  if (d == Data::kLines) return l.kids.size() >= 2;  // an empty file is no settings file either
  return true;
}

// Whether a node of `from` may move to `to`: values between containers of one kind (a member
// into an array would lose its meaning); blocks and lines within their own list (a list item
// or an indented line elsewhere becomes another kind of block or line).
bool dataMovable(Data d, const List& from, const List& to) {
  if (d == Data::kJson || d == Data::kPlist)
    return from.parent && to.parent && from.parent->name == to.parent->name;
  return from.parent == to.parent;
}

// A random list for which `ok` holds, or null.
template <typename Ok>
const List* pickWhere(std::mt19937& rng, const std::vector<List>& lists, Ok ok) {
  std::vector<const List*> fit;
  for (const List& l : lists)
    if (ok(l)) fit.push_back(&l);
  return fit.empty() ? nullptr : fit[std::uniform_int_distribution<size_t>(0, fit.size() - 1)(rng)];
}

class RandomEdits : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    name_ = GetParam();
    src_ = readFixture(name_);
    ASSERT_FALSE(src_.empty()) << name_;
    data_ = dataOf(name_);
  }

  // The node that `steps` reaches in a fresh parse of `doc`, checked for its name and bytes.
  void expectNodeAt(const std::string& doc, const Steps& steps, std::string_view name,
                    std::string_view bytes) {
    DocRoots d = nodeRoots(name_, doc);
    expectWellFormed(d.roots, doc.size());
    std::optional<NodeFound> f = nodeFind(d.roots, steps);
    ASSERT_TRUE(f) << testing::PrintToString(steps) << "\n" << doc;
    EXPECT_EQ(f->node->name, name);
    EXPECT_EQ(doc.substr(f->node->start, f->node->end - f->node->start), bytes)
        << testing::PrintToString(steps);
  }

  // Every byte before `lo` and from `hi` on (offsets in the old text) is unchanged.
  void expectOutsideKept(const std::string& after, size_t lo, size_t hi) {
    size_t p = 0;
    while (p < src_.size() && p < after.size() && src_[p] == after[p]) p++;
    size_t q = 0;
    while (q < src_.size() - std::min(p, src_.size()) && q < after.size() - p &&
           src_[src_.size() - 1 - q] == after[after.size() - 1 - q])
      q++;
    EXPECT_GE(p, std::min(lo, src_.size()));
    EXPECT_GE(q, src_.size() - std::max(hi, std::min(p, src_.size())));
  }

  bool replaceOne(std::mt19937& rng, const std::vector<List>& lists, int k);
  bool appendOne(std::mt19937& rng, const std::vector<List>& lists, int k);
  bool appendData(std::mt19937& rng, const std::vector<List>& lists, int k);
  bool appendChecked(const List& l, const std::string& name, const std::string& body,
                     std::string_view bytes);
  bool removeOne(std::mt19937& rng, const std::vector<List>& lists);
  bool moveOne(std::mt19937& rng, const std::vector<List>& lists);

  std::string name_, src_;
  Data data_ = Data::kNone;
  DocForest roots_;
};

size_t pick(std::mt19937& rng, size_t n) {
  return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

bool RandomEdits::replaceOne(std::mt19937& rng, const std::vector<List>& lists, int k) {
  const List* pl = &lists[pick(rng, lists.size())];
  if (data_ != Data::kNone)
    pl = pickWhere(rng, lists, [](const List& c) { return !c.kids.empty(); });
  if (!pl || pl->kids.empty()) return false;
  const List& l = *pl;
  size_t i = pick(rng, l.kids.size());
  const docNode& n = (l.kids)[i];
  std::string body = data_ != Data::kNone ? dataBody(data_, l, n.name, k)
                     : l.css              ? cssBody(n.name, k)
                                          : htmlBody(n.name, src_, n, k);
  Steps steps = plus(l.path, n.name, i);
  Result<std::string> r = nodeWrite(roots_, src_, steps, body);
  EXPECT_TRUE(r);
  if (!r) return false;
  EXPECT_EQ(*r, src_.substr(0, n.start) + body + src_.substr(n.end));
  expectNodeAt(*r, steps, n.name, body);
  src_ = *r;
  return true;
}

bool RandomEdits::appendOne(std::mt19937& rng, const std::vector<List>& lists, int k) {
  if (data_ != Data::kNone) return appendData(rng, lists, k);
  const List& l = lists[pick(rng, lists.size())];
  if (l.css ? !cssTakesChild(src_, l) : !htmlTakesChild(src_, l)) return false;
  std::string name = l.css ? "rule" : "ins";
  if (!l.css && !l.kids.empty()) {
    const docNode& last = l.kids.back();
    for (const char* same : kImpliedBySameName)
      if (last.name == same) name = same;
    if (name == "ins" && !selfContained(src_, last)) return false;
  }
  docNode like;
  like.name = name;
  std::string body = l.css ? cssBody(name, k) : htmlBody(name, src_, like, k);
  return appendChecked(l, name, body, body);
}

bool RandomEdits::appendData(std::mt19937& rng, const std::vector<List>& lists, int k) {
  const List* l =
      pickWhere(rng, lists, [&](const List& c) { return !dataAppendable(data_, src_, c).empty(); });
  if (!l) return false;
  std::string name = dataAppendable(data_, src_, *l);
  std::string body = dataBody(data_, *l, name, k);
  // The first line under a settings line goes right after it: the body brings its line feed.
  if (data_ == Data::kLines && l->parent && l->kids.empty())
    return appendChecked(*l, name, "\n" + body, body);
  return appendChecked(*l, name, body, body);
}

// Appends `body` to `l` and checks that only the separator and the body went in, at the slot,
// and that the new node reads back with the bytes `bytes`.
bool RandomEdits::appendChecked(const List& l, const std::string& name, const std::string& body,
                                std::string_view bytes) {
  Steps steps = plus(l.path, name, l.kids.size());
  std::optional<NodeSlot> slot = nodeSlot(src_, roots_, steps);
  EXPECT_TRUE(slot);
  Result<std::string> r = nodeWrite(roots_, src_, steps, body);
  EXPECT_TRUE(r);
  if (!r || !slot) return false;
  size_t at = slot->offset;
  EXPECT_EQ(r->substr(0, at), src_.substr(0, at));
  EXPECT_EQ(r->substr(r->size() - (src_.size() - at)), src_.substr(at));
  std::string inserted = r->substr(at, r->size() - src_.size());
  EXPECT_TRUE(inserted.size() >= body.size() &&
              inserted.compare(inserted.size() - body.size(), body.size(), body) == 0);
  char sep = l.kids.empty() ? 0 : l.kids[0].sep;
  EXPECT_TRUE(isSeparatorOnly(inserted.substr(0, inserted.size() - body.size()), sep)) << inserted;
  expectNodeAt(*r, steps, name, bytes);
  src_ = *r;
  return true;
}

bool RandomEdits::removeOne(std::mt19937& rng, const std::vector<List>& lists) {
  const List* pl = &lists[pick(rng, lists.size())];
  if (data_ != Data::kNone) {
    pl = pickWhere(rng, lists,
                   [&](const List& c) { return !c.kids.empty() && dataRemovable(data_, c); });
    if (!pl) return false;
  } else if (pl->kids.empty() || !allSelfContained(src_, *pl) || looseInRule(*pl)) {
    return false;
  }
  const List& l = *pl;
  size_t i = pick(rng, l.kids.size());
  const docNode& n = (l.kids)[i];
  Result<std::string> r = nodeRemove(roots_, src_, plus(l.path, n.name, i));
  EXPECT_TRUE(r);
  if (!r) return false;
  // What disappeared is the node and white space around it, nothing else.
  size_t gone = src_.size() - r->size();
  size_t a = 0;
  while (a < n.start && src_[a] == (*r)[a]) a++;
  size_t b = a + gone;
  EXPECT_TRUE(b <= src_.size() && a <= n.start && n.end <= b);
  if (!(b <= src_.size() && a <= n.start && n.end <= b)) return false;
  EXPECT_EQ(*r, src_.substr(0, a) + src_.substr(b));
  EXPECT_TRUE(isSeparatorOnly(src_.substr(a, n.start - a), n.sep));
  EXPECT_TRUE(isSeparatorOnly(src_.substr(n.end, b - n.end), n.sep));
  if (i + 1 < l.kids.size()) {
    const docNode& next = (l.kids)[i + 1];
    expectNodeAt(*r, plus(l.path, next.name, i), next.name,
                 src_.substr(next.start, next.end - next.start));
  }
  src_ = *r;
  return true;
}

bool RandomEdits::moveOne(std::mt19937& rng, const std::vector<List>& lists) {
  const List* pf = &lists[pick(rng, lists.size())];
  const List* pt = &lists[pick(rng, lists.size())];
  if (data_ != Data::kNone) {
    pf = pickWhere(rng, lists, [&](const List& c) {
      return !c.kids.empty() && dataRemovable(data_, c) && dataMovable(data_, c, c);
    });
    if (!pf) return false;
    pt = pickWhere(rng, lists, [&](const List& c) { return dataMovable(data_, *pf, c); });
    if (!pt) return false;
  } else {
    if (pf->kids.empty() || pf->css != pt->css) return false;
    if (!allSelfContained(src_, *pf) || !allSelfContained(src_, *pt)) return false;
    if (pf->css && (looseInRule(*pf) || !cssTakesChild(src_, *pt))) return false;
    if (!pf->css && !htmlTakesChild(src_, *pt)) return false;
  }
  const List& from = *pf;
  const List& to = *pt;
  size_t i = pick(rng, from.kids.size());
  const docNode& n = from.kids[i];
  if (isLoose(n) && to.parent && to.parent->name == "rule") return false;
  size_t j = pick(rng, to.kids.size() + 1);
  std::string slotName(j < to.kids.size() ? to.kids[j].name : "x");
  Steps fromSteps = plus(from.path, n.name, i);
  Steps toSteps = plus(to.path, slotName, j);
  std::string bytes = src_.substr(n.start, n.end - n.start);
  Result<std::string> r = nodeRelocate(roots_, src_, fromSteps, toSteps);
  // Into itself: refused, and that is all there is to check.
  bool inside = toSteps.size() > fromSteps.size() &&
                std::equal(fromSteps.begin(), fromSteps.end(), toSteps.begin());
  EXPECT_EQ(bool(r), !inside) << testing::PrintToString(fromSteps) << " -> "
                              << testing::PrintToString(toSteps);
  if (!r) return false;
  // Where it lands: its index in the destination list, and that list's own path, shifted
  // when the node left an earlier sibling of one of the list's ancestors.
  Steps dest = toSteps;
  size_t depth = fromSteps.size() - 1;
  if (from.parent == to.parent) {
    if (j > i) j--;
  } else if (dest.size() > depth + 1 &&
             std::equal(fromSteps.begin(), fromSteps.begin() + long(depth), dest.begin())) {
    std::optional<NodeStep> st = nodeStep(dest[depth]);
    if (st && st->index > i) dest[depth] = st->name + "[" + std::to_string(st->index - 1) + "]";
  }
  dest.back() = std::string(n.name) + "[" + std::to_string(j) + "]";
  size_t lo = std::min(n.start, i > 0 ? from.kids[i - 1].end : n.start);
  size_t hi = std::max(n.end, i == 0 && from.kids.size() > 1 ? from.kids[1].start : n.end);
  std::optional<NodeSlot> slot = nodeSlot(src_, roots_, toSteps);
  expectOutsideKept(*r, std::min(lo, slot->offset), std::max(hi, slot->offset));
  expectNodeAt(*r, dest, n.name, bytes);
  src_ = *r;
  return true;
}

TEST_P(RandomEdits, KeepEveryOtherByte) {
  std::mt19937 rng(20240601u);
  int applied[4] = {0, 0, 0, 0};
  for (int k = 0; k < 400 && !HasFailure(); k++) {
    roots_ = nodeRoots(name_, src_).roots;
    std::vector<List> lists;
    collect(roots_, nullptr, {}, docExtension(name_) == ".css", lists);
    int op = int(pick(rng, 4));
    bool done = op == 0   ? replaceOne(rng, lists, k)
                : op == 1 ? appendOne(rng, lists, k)
                : op == 2 ? removeOne(rng, lists)
                          : moveOne(rng, lists);
    applied[op] += done;
  }
  for (int op = 0; op < 4; op++) EXPECT_GE(applied[op], 15) << "operation " << op;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RandomEdits,
                         ::testing::Values("page.html", "loose.html", "icon.svg", "theme.css",
                                           "package.json", "font.glyphs", "notes.md", "app.conf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '.') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace corvane::doc
