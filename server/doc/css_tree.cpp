#include "doc/css_tree.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/strings.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

// White space off both ends (space, tab, LF, VT, FF, CR), inline: it runs for every node and
// declaration.
inline std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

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
  // Most preludes are selectors: a first-byte test spares them the comparison.
  if (i >= p.size() || (p[i] | 0x20) != 'k' || !startsWithFold(p.substr(i), "keyframes"))
    return npos;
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

// The first of two bytes in [p, end), or end: sixteen bytes a step where SSE2 is there (every
// x86-64), because declarations and braces are dense in a style sheet and a library search
// per byte of interest costs more than it scans.
const char* findEither(const char* p, const char* end, char a, char b) {
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (hits) return p + __builtin_ctz(unsigned(hits));
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b) p++;
  return p;
}

// A loop, not find_first_of, which would search the two braces once per byte.
bool hasBrace(std::string_view s) {
  for (char c : s)
    if (c == '{' || c == '}') return true;
  return false;
}

// Adds the declarations of a block to `out`.
void declsInto(std::string_view block, std::vector<docAttr>& out) {
  const char* p = block.data();
  const char* end = p + block.size();
  while (p < end) {
    const char* piece = p;
    const char* colon = nullptr;
    p = findEither(p, end, ';', ':');
    if (p < end && *p == ':') {
      colon = p;
      p = findEither(p + 1, end, ';', ';');
    }
    if (colon) {
      std::string_view prop = trim(std::string_view(piece, size_t(colon - piece)));
      std::string_view value = trim(std::string_view(colon + 1, size_t(p - colon - 1)));
      if (!prop.empty() && !value.empty() && !hasBrace(prop)) out.emplace_back(prop, value);
    }
    p++;  // past the ';'
  }
}

// The scanner over one sheet. The matching '}' of every '{' is found once, up front, with a
// stack, so nested blocks never rescan their content to find their own end. Nodes go to the
// builder: a block is added, opened, its level scanned into it, and closed.
class CssScanner {
 public:
  CssScanner(std::string_view sheet, size_t base, DocBuilder& b) : s_(sheet), base_(base), b_(b) {
    std::vector<size_t> stack;
    const char* end = s_.data() + s_.size();
    for (const char* q = findEither(s_.data(), end, '{', '}'); q < end;
         q = findEither(q + 1, end, '{', '}')) {
      size_t at = size_t(q - s_.data());
      if (*q == '{') {
        stack.push_back(opens_.size());
        opens_.push_back(at);
        closes_.push_back(npos);
      } else if (!stack.empty()) {
        closes_[stack.back()] = at;
        stack.pop_back();
      }
    }
  }

  // Adds the nodes of the piece [lo, hi) of the sheet, `depth` levels deep at most.
  void level(size_t lo, size_t hi, int depth) {
    if (depth < 1) return;
    // Searches stop at the end of this piece, so a nested level never scans its parent's rest.
    NextByte brace(s_.substr(0, hi), '{'), semi(s_.substr(0, hi), ';');
    size_t p = lo;
    for (;;) {
      while (p < hi && isDocSpace(s_[p])) p++;
      if (p >= hi) break;
      if (p + 1 < hi && s_[p] == '/' && s_[p + 1] == '*') {
        size_t close = s_.substr(0, hi).find("*/", p + 2);
        if (close == npos) break;
        add("comment", p, close + 2, close + 2).text = trim(s_.substr(p + 2, close - p - 2));
        p = close + 2;
        continue;
      }
      size_t q = std::min(brace.from(p), semi.from(p));
      if (q >= hi) break;
      if (s_[q] == ';') {
        std::string_view text = trim(s_.substr(p, q - p));
        if (!text.empty()) add("statement", offsetOf(text), q + 1, q + 1).text = text;
        p = q + 1;
        continue;
      }
      size_t close = closeOf(q);
      size_t blockEnd = close == npos ? hi : close;
      size_t next = close == npos ? hi : close + 1;
      std::string_view prelude = trim(s_.substr(p, q - p));
      if (!prelude.empty()) block(prelude, q + 1, blockEnd, next, depth);
      p = next;
    }
  }

 private:
  docNode& add(std::string_view kind, size_t start, size_t inner, size_t end) {
    return b_.add(kind, base_ + start, base_ + inner, base_ + end);
  }

  std::span<const docAttr> decls(std::string_view block) {
    decls_.clear();
    declsInto(block, decls_);
    return b_.forest().keep(decls_);
  }

  // A node whose children are the level [from, to) of the sheet.
  void parent(std::string_view kind, std::string_view text, std::span<const docAttr> attrs,
              size_t start, size_t inner, size_t end, size_t from, size_t to, int depth) {
    docNode& n = add(kind, start, inner, end);
    n.text = text;
    n.attrs = attrs;
    b_.open();
    level(from, to, depth - 1);
    b_.close();
  }

  // One block: prelude, content [from, to), node ending at `end`.
  void block(std::string_view prelude, size_t from, size_t to, size_t end, int depth) {
    size_t start = offsetOf(prelude);
    std::string_view content = s_.substr(from, to - from);
    auto declared = [&](std::string_view kind, std::string_view text) {
      std::span<const docAttr> attrs = decls(content);
      docNode& n = add(kind, start, to, end);
      n.text = text;
      n.attrs = attrs;
    };
    bool at = prelude[0] == '@';
    if (at && startsWithFold(prelude, "@font-face")) return declared("fontface", prelude);
    if (at && startsWithFold(prelude, "@property"))
      return declared("property", trim(prelude.substr(9)));
    if (at && startsWithFold(prelude, "@counter-style"))
      return declared("counterstyle", trim(prelude.substr(14)));
    size_t name = keyframesNameAt(prelude);
    if (name != npos) {
      return parent("keyframes", trim(prelude.substr(name)), {}, start, to, end, from, to, depth);
    }
    if (at) return parent("group", prelude, {}, start, to, end, from, to, depth);
    size_t brace = content.find('{');
    if (brace == npos) return declared("rule", prelude);
    size_t semi = content.rfind(';', brace);
    if (semi == npos) return parent("rule", prelude, {}, start, to, end, from, to, depth);
    std::span<const docAttr> attrs = decls(content.substr(0, semi + 1));
    parent("rule", prelude, attrs, start, to, end, from + semi + 1, to, depth);
  }

  size_t offsetOf(std::string_view piece) const { return size_t(piece.data() - s_.data()); }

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
  DocBuilder& b_;
  std::vector<size_t> opens_, closes_;
  size_t cursor_ = 0;
  std::vector<docAttr> decls_;
};

}  // namespace

DocForest cssTree(std::string_view text, size_t base, int maxDepth) {
  DocForest forest;
  forest.expect(text.size());
  DocBuilder b(forest);
  b.reserve(text.size() / 64);  // a rule every few dozen bytes; only sizes the builder's stack
  cssTreeInto(b, text, base, maxDepth);
  b.finish();
  return forest;
}

void cssTreeInto(DocBuilder& builder, std::string_view text, size_t base, int maxDepth) {
  if (maxDepth < 1) return;
  CssScanner(text, base, builder).level(0, text.size(), maxDepth);
}

std::vector<docAttr> cssDecls(std::string_view block) {
  std::vector<docAttr> out;
  declsInto(block, out);
  return out;
}

bool cssKeyframes(std::string_view prelude) { return keyframesNameAt(prelude) != npos; }

}  // namespace corvane::doc
