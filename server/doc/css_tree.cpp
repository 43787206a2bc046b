#include "doc/css_tree.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFold(s.substr(0, prefix.size()), prefix);
}

// Where "keyframes" ends in a prelude that names a keyframes block, else npos. ASCII case is
// ignored.
size_t keyframesNameAt(std::string_view p) {
  size_t i = 0;
  if (i < p.size() && p[i] == '@') i++;
  if (i < p.size() && p[i] == '-') {
    size_t dash = p.find('-', i + 1);
    if (dash == npos) return npos;
    i = dash + 1;
  }
  if (!startsWithFold(p.substr(i), "keyframes")) return npos;
  return i + 9;
}

// The next offset of one byte at or after a position, found with memchr and remembered, so
// that a forward scan asking again and again costs one pass over the text.
class NextByte {
 public:
  NextByte(std::string_view s, char c) : s_(s), c_(c) {}
  size_t from(size_t i) {
    if (at_ != npos && at_ >= i && searched_ <= i) return at_;
    if (done_ && i >= searched_) return npos;
    searched_ = i;
    const void* p = i < s_.size() ? std::memchr(s_.data() + i, c_, s_.size() - i) : nullptr;
    at_ = p ? size_t(static_cast<const char*>(p) - s_.data()) : npos;
    done_ = at_ == npos;
    return at_;
  }

 private:
  std::string_view s_;
  char c_;
  size_t at_ = npos;
  size_t searched_ = 0;
  bool done_ = false;
};

// The scanner over one sheet. The matching '}' of every '{' is found once, up front, with a
// stack, so nested blocks never rescan their content to find their own end.
class CssScanner {
 public:
  CssScanner(std::string_view sheet, size_t base) : s_(sheet), base_(base) {
    std::vector<size_t> stack;
    NextByte open(s_, '{'), close(s_, '}');
    for (size_t i = 0;;) {
      size_t o = open.from(i), c = close.from(i);
      if (o == npos && c == npos) break;
      if (o < c) {
        stack.push_back(opens_.size());
        opens_.push_back(o);
        closes_.push_back(npos);
        i = o + 1;
      } else {
        if (!stack.empty()) {
          closes_[stack.back()] = c;
          stack.pop_back();
        }
        i = c + 1;
      }
    }
  }

  // The nodes of the piece [lo, hi) of the sheet, `depth` levels deep at most.
  DocForest level(size_t lo, size_t hi, int depth) {
    DocForest out;
    if (depth < 1) return out;
    // Searches stop at the end of this piece, so a nested level never scans its parent's rest.
    NextByte brace(s_.substr(0, hi), '{'), semi(s_.substr(0, hi), ';');
    size_t p = lo;
    for (;;) {
      while (p < hi && isDocSpace(s_[p])) p++;
      if (p >= hi) break;
      if (p + 1 < hi && s_[p] == '/' && s_[p + 1] == '*') {
        size_t close = find(p + 2, hi, "*/");
        if (close == npos) break;
        docNode& c = make(out, "comment", p, close + 2, close + 2);
        c.text = trim(s_.substr(p + 2, close - p - 2));
        p = close + 2;
        continue;
      }
      size_t q = std::min(brace.from(p), semi.from(p));
      if (q >= hi) break;
      if (s_[q] == ';') {
        std::string_view text = trim(s_.substr(p, q - p));
        if (!text.empty()) make(out, "statement", offsetOf(text), q + 1, q + 1).text = text;
        p = q + 1;
        continue;
      }
      size_t close = closeOf(q);
      size_t blockEnd = close == npos ? hi : close;
      size_t next = close == npos ? hi : close + 1;
      std::string_view prelude = trim(s_.substr(p, q - p));
      if (!prelude.empty()) block(out, prelude, offsetOf(prelude), q + 1, blockEnd, next, depth);
      p = next;
    }
    return out;
  }

 private:
  docNode& make(DocForest& out, const char* name, size_t start, size_t inner, size_t end) {
    docNode& n = out.emplace_back();
    n.name = name;
    n.start = base_ + start;
    n.inner = base_ + inner;
    n.end = base_ + end;
    return n;
  }

  // One block: prelude at `start`, content [from, to), node ending at `end`.
  void block(DocForest& out, std::string_view prelude, size_t start, size_t from, size_t to,
             size_t end, int depth) {
    std::string_view content = s_.substr(from, to - from);
    auto decls = [&](const char* kind, std::string_view text) {
      docNode& n = make(out, kind, start, to, end);
      n.text = text;
      n.attrs = cssDecls(content);
    };
    if (startsWithFold(prelude, "@font-face")) return decls("fontface", prelude);
    if (startsWithFold(prelude, "@property")) return decls("property", trim(prelude.substr(9)));
    if (startsWithFold(prelude, "@counter-style"))
      return decls("counterstyle", trim(prelude.substr(14)));
    size_t name = keyframesNameAt(prelude);
    if (name != npos || prelude[0] == '@') {
      docNode& n = make(out, name != npos ? "keyframes" : "group", start, to, end);
      n.text = name != npos ? trim(prelude.substr(name)) : prelude;
      n.kids = level(from, to, depth - 1);
      return;
    }
    docNode& n = make(out, "rule", start, to, end);
    n.text = prelude;
    size_t brace = content.find('{');
    if (brace == npos) {
      n.attrs = cssDecls(content);
      return;
    }
    size_t semi = content.rfind(';', brace);
    if (semi == npos) {
      n.kids = level(from, to, depth - 1);
      return;
    }
    n.attrs = cssDecls(content.substr(0, semi + 1));
    n.kids = level(from + semi + 1, to, depth - 1);
  }

  size_t offsetOf(std::string_view piece) const { return size_t(piece.data() - s_.data()); }

  size_t find(size_t from, size_t hi, std::string_view what) const {
    size_t at = s_.substr(0, hi).find(what, from);
    return at;
  }

  // The matching '}' of the '{' at `open`, npos when it has none. The scan asks in document
  // order, so a cursor that only moves forward finds each one in constant time on average.
  size_t closeOf(size_t open) {
    while (cursor_ < opens_.size() && opens_[cursor_] < open) cursor_++;
    if (cursor_ < opens_.size() && opens_[cursor_] == open) return closes_[cursor_];
    auto it = std::lower_bound(opens_.begin(), opens_.end(), open);
    return closes_[size_t(it - opens_.begin())];
  }

  std::string_view s_;
  size_t base_;
  std::vector<size_t> opens_, closes_;
  size_t cursor_ = 0;
};

}  // namespace

DocForest cssTree(std::string_view text, size_t base, int maxDepth) {
  if (maxDepth < 1) return {};
  CssScanner scanner(text, base);
  return scanner.level(0, text.size(), maxDepth);
}

std::vector<std::pair<std::string, std::string>> cssDecls(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    size_t semi = block.find(';');
    std::string_view piece = block.substr(0, semi);
    size_t colon = piece.find(':');
    if (colon != npos) {
      std::string_view prop = trim(piece.substr(0, colon));
      std::string_view value = trim(piece.substr(colon + 1));
      if (!prop.empty() && !value.empty() && prop.find_first_of("{}") == npos)
        out.emplace_back(prop, value);
    }
    if (semi == npos) return out;
    block.remove_prefix(semi + 1);
  }
}

bool cssKeyframes(std::string_view prelude) { return keyframesNameAt(prelude) != npos; }

bool isCssKind(std::string_view name) {
  for (std::string_view k : {"rule", "group", "comment", "statement", "keyframes", "fontface",
                             "property", "counterstyle"})
    if (name == k) return true;
  return false;
}

}  // namespace corvane::doc
