#include "doc/html_tree.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "base/strings.h"
#include "doc/css_tree.h"
#include "doc/html_char_refs.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

// Tag names of up to eight bytes packed into one integer, so that the fixed sets below are a
// handful of integer compares per tag. Longer names are in none of the sets.
constexpr uint64_t pack(std::string_view s) {
  uint64_t v = 0;
  for (size_t i = 0; i < s.size() && i < 8; i++) v |= uint64_t(uint8_t(s[i])) << (8 * i);
  return s.size() > 8 ? ~uint64_t(0) : v;
}

template <size_t N>
bool inSet(uint64_t name, const uint64_t (&set)[N]) {
  for (uint64_t v : set)
    if (v == name) return true;
  return false;
}

// Elements that are never pushed open.
constexpr uint64_t kVoid[] = {pack("area"),  pack("base"), pack("br"),    pack("col"),
                              pack("embed"), pack("hr"),   pack("img"),   pack("input"),
                              pack("link"),  pack("meta"), pack("param"), pack("source"),
                              pack("track"), pack("wbr")};
// Elements whose content up to their end tag is raw text.
constexpr uint64_t kRawText[] = {pack("script"), pack("style"), pack("textarea"), pack("title")};

constexpr uint64_t kDtDd[] = {pack("dt"), pack("dd")};
constexpr uint64_t kRow[] = {pack("tr"), pack("td"), pack("th")};
constexpr uint64_t kCell[] = {pack("td"), pack("th")};
constexpr uint64_t kOption[] = {pack("option"), pack("optgroup")};
constexpr uint64_t kSection[] = {pack("thead"), pack("tbody"), pack("tfoot"),
                                 pack("tr"),    pack("td"),    pack("th")};

// Whether a start tag named `tag` closes an open element named `open`.
bool impliedEnd(uint64_t tag, uint64_t open) {
  if (tag == pack("p")) return open == pack("p");
  if (tag == pack("li")) return open == pack("li");
  if (inSet(tag, kDtDd)) return inSet(open, kDtDd);
  if (tag == pack("tr")) return inSet(open, kRow);
  if (inSet(tag, kCell)) return inSet(open, kCell);
  if (inSet(tag, kOption)) return inSet(open, kOption);
  if (inSet(tag, kSection) && tag != pack("tr") && !inSet(tag, kCell)) return inSet(open, kSection);
  return false;
}

size_t findByte(std::string_view s, char c, size_t from) {
  if (from >= s.size()) return npos;
  const void* p = std::memchr(s.data() + from, c, s.size() - from);
  return p ? size_t(static_cast<const char*>(p) - s.data()) : npos;
}

// The scan state: open elements that have nodes (`open_`, outermost first, never deeper than
// kMaxNodeDepth), and open elements beyond that depth that have none (`deep_`, always above
// all of `open_`). An end tag is matched from the innermost element outwards; what keeps this
// linear on hostile input (thousands of open elements, end tags that match none of them) is
// that an end tag whose name cannot be open costs no search: `mayBeOpen_` counts open names by
// a hash, and names in `deep_` are counted exactly. A search of `open_` is bounded by its depth
// limit, and every element a search passes over is popped.
// Pointers in `open_` stay valid: only the innermost open element (or the roots, when none is
// open) ever gains children, so no open element's storage moves.
class HtmlScanner {
 public:
  explicit HtmlScanner(std::string_view d) : d_(d) {}

  DocForest run() {
    size_t pos = 0;
    while (pos < d_.size()) {
      size_t lt = findByte(d_, '<', pos);
      if (lt == npos) {
        addText(pos, d_.size());
        break;
      }
      addText(pos, lt);
      if (lt + 1 == d_.size()) break;
      char c = d_[lt + 1];
      pos = (c == '!' || c == '?') ? skipMarkup(lt) : c == '/' ? endTag(lt) : startTag(lt);
    }
    for (Open& o : open_) o.node->inner = o.node->end = d_.size();
    return std::move(roots_);
  }

 private:
  struct Open {
    docNode* node;
    uint64_t packed;  // pack() of the name
  };

  static size_t bucketOf(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
    return h % kBuckets;
  }

  void addText(size_t from, size_t to) {
    if (to > from && !open_.empty()) open_.back().node->text.append(d_.substr(from, to - from));
  }

  // Comments, doctypes, CDATA and processing instructions: skipped whole. npos (past the end
  // of the loop) when unterminated, which ends the scan.
  size_t skipMarkup(size_t lt) {
    if (d_.compare(lt, 4, "<!--") == 0) {
      size_t close = d_.find("-->", lt + 2);
      return close == npos ? npos : close + 3;
    }
    size_t gt = findByte(d_, '>', lt + 1);
    return gt == npos ? npos : gt + 1;
  }

  size_t endTag(size_t lt) {
    size_t i = lt + 2;
    while (i < d_.size() && isNameByte(d_[i])) i++;
    size_t gt = findByte(d_, '>', i);
    if (gt == npos) return npos;
    std::string name = toLower(d_.substr(lt + 2, i - lt - 2));
    if (!name.empty() && mayBeOpen_[bucketOf(name)] > 0) closeUpTo(name, lt, gt + 1);
    return gt + 1;
  }

  // Ends the innermost open element named `name` with this end tag, and every element opened
  // inside it where the end tag starts. Nothing happens when no such element is open.
  void closeUpTo(const std::string& name, size_t lt, size_t end) {
    auto deep = deepCount_.find(name);
    if (deep == deepCount_.end() || deep->second == 0) {
      size_t k = open_.size();
      while (k > 0 && open_[k - 1].node->name != name) k--;
      if (k == 0) return;
      while (!deep_.empty()) popInnermost(lt);
      while (open_.size() > k) popInnermost(lt);
      docNode* el = open_.back().node;
      popInnermost(lt);
      el->inner = lt;
      el->end = end;
      return;
    }
    while (popInnermost(lt) != name) {
    }
  }

  // Pops the innermost open element, ending it at `at`; returns its name.
  std::string popInnermost(size_t at) {
    std::string name;
    if (!deep_.empty()) {
      name = std::move(deep_.back());
      deep_.pop_back();
      deepCount_[name]--;
    } else {
      docNode* el = open_.back().node;
      open_.pop_back();
      el->inner = el->end = at;
      name = el->name;
    }
    mayBeOpen_[bucketOf(name)]--;
    return name;
  }

  uint64_t innermostPacked() const {
    return !deep_.empty() ? pack(deep_.back()) : open_.empty() ? 0 : open_.back().packed;
  }

  size_t startTag(size_t lt) {
    HtmlOpenTag tag = htmlOpenTag(d_, lt);
    if (tag.name.empty()) {
      if (!open_.empty()) open_.back().node->text.push_back('<');
      return lt + 1;
    }
    uint64_t packed = pack(tag.name);
    while ((!open_.empty() || !deep_.empty()) && impliedEnd(packed, innermostPacked()))
      popInnermost(lt);
    bool complete = tag.selfClosing || inSet(packed, kVoid);
    bool raw = !complete && inSet(packed, kRawText);
    size_t depth = open_.size() + deep_.size();
    if (depth >= size_t(kMaxNodeDepth)) {
      if (complete) return tag.end;
      if (raw) return rawEnd(tag.name, tag.end).second;
      mayBeOpen_[bucketOf(tag.name)]++;
      deepCount_[tag.name]++;
      deep_.push_back(std::move(tag.name));
      return tag.end;
    }
    DocForest& siblings = open_.empty() ? roots_ : open_.back().node->kids;
    docNode& el = siblings.emplace_back();
    el.name = std::move(tag.name);
    el.attrs = std::move(tag.attrs);
    el.start = lt;
    el.inner = el.end = tag.end;
    if (complete) return el.end;
    if (raw) {
      auto [inner, end] = rawEnd(el.name, tag.end);
      el.inner = inner;
      el.end = end;
      std::string_view content = d_.substr(tag.end, inner - tag.end);
      if (el.name == "style") el.kids = cssTree(content, tag.end, kMaxNodeDepth - int(depth) - 1);
      if (el.kids.empty()) el.text.assign(content);
      return el.end;
    }
    mayBeOpen_[bucketOf(el.name)]++;
    open_.push_back(Open{&el, packed});
    return el.end;
  }

  // Where the raw text that starts at `from` ends: the "</" + name found without regard to
  // ASCII case, and one past the first '>' at or after it. Both are the end of the text when
  // there is no such end tag.
  std::pair<size_t, size_t> rawEnd(std::string_view name, size_t from) {
    for (size_t m = d_.find("</", from); m != npos; m = d_.find("</", m + 2)) {
      if (equalFold(d_.substr(m + 2, name.size()), name)) {
        size_t gt = findByte(d_, '>', m);
        return {m, gt == npos ? d_.size() : gt + 1};
      }
    }
    return {d_.size(), d_.size()};
  }

  static constexpr size_t kBuckets = 512;

  std::string_view d_;
  DocForest roots_;
  std::vector<Open> open_;
  std::vector<std::string> deep_;
  std::unordered_map<std::string, int> deepCount_;
  std::array<uint32_t, kBuckets> mayBeOpen_{};
};

}  // namespace

HtmlOpenTag htmlOpenTag(std::string_view text, size_t lt) {
  HtmlOpenTag tag;
  size_t n = text.size();
  size_t i = lt + 1;
  while (i < n && isNameByte(text[i])) i++;
  tag.end = i;
  if (i == lt + 1) return tag;
  tag.name = toLower(text.substr(lt + 1, i - lt - 1));
  while (i < n) {
    while (i < n && isDocSpace(text[i])) i++;
    if (i == n) break;
    if (text[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (text[i] == '/') {
      tag.selfClosing = true;
      i++;
      continue;
    }
    size_t nameStart = i;
    while (i < n && !isDocSpace(text[i]) && text[i] != '=' && text[i] != '>') i++;
    std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < n && isDocSpace(text[i])) i++;
    std::string_view value;
    if (i < n && text[i] == '=') {
      i++;
      while (i < n && isDocSpace(text[i])) i++;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        size_t close = findByte(text, text[i], i + 1);
        if (close == npos) {
          value = text.substr(i + 1);
          i = n;
        } else {
          value = text.substr(i + 1, close - i - 1);
          i = close + 1;
        }
      } else {
        size_t valueStart = i;
        while (i < n && !isDocSpace(text[i]) && text[i] != '>') i++;
        value = text.substr(valueStart, i - valueStart);
      }
    }
    if (!name.empty()) tag.attrs.emplace_back(std::string(name), decodeCharRefs(value));
  }
  tag.end = n;
  return tag;
}

DocForest htmlTree(std::string_view data) { return HtmlScanner(data).run(); }

}  // namespace corvane::doc
