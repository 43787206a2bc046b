#include "doc/css_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CORVANE_CSS_AVX2 1
#endif

#include "base/strings.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

// Byte classes, one table lookup per byte: the white space that trim() takes off, and the
// white space skipped between items, which lacks VT.
enum : uint8_t { kTrimSpace = 1, kItemSpace = 2 };

constexpr std::array<uint8_t, 256> kSpace = [] {
  std::array<uint8_t, 256> t{};
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[uint8_t(c)] = kTrimSpace | kItemSpace;
  t[uint8_t('\v')] = kTrimSpace;
  return t;
}();

// The range [b, e) without white space at either end (space, tab, LF, VT, FF, CR). Inline: it
// runs for every node and twice for every declaration.
inline std::string_view trimmed(const char* b, const char* e) {
  while (b < e && (kSpace[uint8_t(*b)] & kTrimSpace)) b++;
  while (e > b && (kSpace[uint8_t(e[-1])] & kTrimSpace)) e--;
  return {b, size_t(e - b)};
}

inline std::string_view trim(std::string_view s) { return trimmed(s.data(), s.data() + s.size()); }

// Whether `s` starts with the lower-case `prefix`, ASCII case ignored. Inline, with the first
// difference ending it: every at-rule's prelude is compared with a few names.
inline bool startsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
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

// The plain reading of a sheet, which defines what the tree is: the matching '}' of every '{'
// is found once, up front, with a stack, so nested blocks never rescan their content to find
// their own end. Nodes go to the builder: a block is added, opened, its level scanned into it,
// and closed. The streaming scanner below gives the same tree in one pass, except where a
// comment it skips holds a brace; then this one builds the tree instead.
class BraceScanner {
 public:
  BraceScanner(std::string_view sheet, size_t base, DocBuilder& b) : s_(sheet), base_(base), b_(b) {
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
    return b_.keep(decls_);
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

// The structural bytes of a sheet ('{', '}', ';' and ':'), found 64 at a time: a bit mask per
// block of 64 bytes, made when the scan first reaches the block and walked with a count of
// trailing zeros. Style sheets have a mark every few bytes, so one pass of compares costs far
// less than a library search per mark. The compares use AVX2 where the processor has it, SSE2
// on any other x86-64, and plain code elsewhere; all give the same masks.
uint64_t marksPlain(const char* p) {
  uint64_t bits = 0;
  for (int k = 0; k < 64; k++) {
    char c = p[k];
    if (c == '{' || c == '}' || c == ';' || c == ':') bits |= uint64_t(1) << k;
  }
  return bits;
}

#ifdef __SSE2__
// ':' and ';' differ in the low bit only: one compare finds both.
uint64_t marksSse2(const char* p) {
  const __m128i semi = _mm_set1_epi8(';'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                one = _mm_set1_epi8(1);
  uint64_t bits = 0;
  for (int k = 0; k < 4; k++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, one), semi),
                               _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
    bits |= uint64_t(unsigned(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return bits;
}
#endif

#ifdef CORVANE_CSS_AVX2
[[gnu::target("avx2")]] uint64_t marksAvx2(const char* p) {
  const __m256i semi = _mm256_set1_epi8(';'), open = _mm256_set1_epi8('{'),
                close = _mm256_set1_epi8('}'), one = _mm256_set1_epi8(1);
  uint64_t bits = 0;
  for (int k = 0; k < 2; k++) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    __m256i hit =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, one), semi),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, open), _mm256_cmpeq_epi8(v, close)));
    bits |= uint64_t(uint32_t(_mm256_movemask_epi8(hit))) << (32 * k);
  }
  return bits;
}

bool hasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// The best way this machine has, among those this build has, up to `most`.
CssSimd usableSimd(CssSimd most) {
#ifdef CORVANE_CSS_AVX2
  if (most >= CssSimd::kAvx2 && hasAvx2()) return CssSimd::kAvx2;
#endif
#ifdef __SSE2__
  if (most >= CssSimd::kSse2) return CssSimd::kSse2;
#endif
  return CssSimd::kNone;
}

class Marks {
 public:
  Marks(std::string_view s, CssSimd simd) : s_(s.data()), n_(s.size()), simd_(usableSimd(simd)) {}

  // A place in the marks: the block at `base` and its marks not yet taken.
  struct Cursor {
    size_t base;
    uint64_t bits;
  };

  // A cursor at offset `i`: take() answers the marks at or after it.
  Cursor from(size_t i) {
    size_t base = i & ~size_t(63);
    if (base >= n_) return {base, 0};
    return {base, blockBits(i >> 6) & (~uint64_t(0) << (i & 63))};
  }

  // The next mark of the cursor, or the text's size when there is none. Inline: the scan asks
  // for every mark, and nearly always finds it in the block in hand.
  size_t take(Cursor& c) {
    if (c.bits == 0) {
      c = refill(c);
      if (c.bits == 0) return n_;
    }
    size_t i = c.base + size_t(std::countr_zero(c.bits));
    c.bits &= c.bits - 1;
    return i;
  }

 private:
  // The cursor moved on to the next block with marks; one without marks at the end of the
  // text. By value, so that the caller's cursor can live in registers.
  [[gnu::noinline]] Cursor refill(Cursor c) {
    while (c.bits == 0 && c.base + 64 < n_) {
      c.base += 64;
      c.bits = blockBits(c.base >> 6);
    }
    return c;
  }

  // The marks of a block, made once: a level's scan and its blocks' scans meet the same block.
  uint64_t blockBits(size_t block) {
    if (block != block_) {
      block_ = block;
      bits_ = ((block + 1) << 6) <= n_ ? find(s_ + (block << 6)) : findTail(block);
    }
    return bits_;
  }

  uint64_t find(const char* p) {
    switch (simd_) {
#ifdef CORVANE_CSS_AVX2
      case CssSimd::kAvx2:
        return marksAvx2(p);
#endif
#ifdef __SSE2__
      case CssSimd::kSse2:
        return marksSse2(p);
#endif
      default:
        return marksPlain(p);
    }
  }

  // The last, partial block is read from a copy, so that no load passes the end of the text.
  [[gnu::noinline]] uint64_t findTail(size_t block) {
    alignas(32) char tail[64] = {};
    std::memcpy(tail, s_ + (block << 6), n_ - (block << 6));
    return find(tail);
  }

  const char* s_;
  size_t n_;
  CssSimd simd_;
  size_t block_ = ~size_t(0);
  uint64_t bits_ = 0;
};

// The same tree as BraceScanner's in one forward pass over the marks, with no table of brace
// pairs: a level ends at the first '}' that none of its blocks takes, which is the pair the
// stack gives, because every brace between is seen and counted. The one exception is a
// comment skipped at the start of an item: its braces count for the stack but are never seen
// here. Such a comment makes run() give up, and the caller builds the tree the plain way.
class StreamScanner {
 public:
  StreamScanner(std::string_view sheet, size_t base, DocBuilder& b, CssSimd simd)
      : s_(sheet), n_(sheet.size()), base_(base), b_(b), marks_(sheet, simd) {}

  // Adds the nodes of the sheet, `depth` >= 1 levels deep at most. False when a skipped
  // comment held a brace: the builder then holds a part of the tree, to be rolled back.
  bool run(int depth) {
    level(0, depth, false);
    return !tangled_;
  }

 private:
  // The next '{' or ';' at or after `i`, or inside a block also '}'; the size when none.
  size_t nextStop(size_t i, bool nested) {
    Marks::Cursor at = marks_.from(i);
    for (i = marks_.take(at); i < n_; i = marks_.take(at)) {
      char c = s_[i];
      if (c == '{' || c == ';' || (c == '}' && nested)) return i;
    }
    return n_;
  }

  // The '}' that closes a block, given the offset just past its '{' and how many blocks are
  // open there (at least 1); the size when the text ends first. Braces are counted only.
  size_t skipBlock(size_t i, size_t open) {
    Marks::Cursor at = marks_.from(i);
    for (i = marks_.take(at); i < n_; i = marks_.take(at)) {
      if (s_[i] == '{') {
        open++;
      } else if (s_[i] == '}' && --open == 0) {
        return i;
      }
    }
    return n_;
  }

  // Adds the nodes of one level from `p`, `depth` >= 1 levels deep at most. Answers the '}'
  // that ends the level inside a block, or the size when the text ends first.
  size_t level(size_t p, int depth, bool nested) {
    for (;;) {
      while (p < n_ && (kSpace[uint8_t(s_[p])] & kItemSpace)) p++;
      if (p >= n_) return n_;
      if (s_[p] == '/' && p + 1 < n_ && s_[p + 1] == '*') {
        size_t close = s_.find("*/", p + 2);
        size_t stop = close == npos ? n_ : close;
        if (hasBrace(s_.substr(p + 2, stop - p - 2))) {
          tangled_ = true;
          return n_;
        }
        if (close == npos) return n_;
        add("comment", p, close + 2, close + 2).text = trim(s_.substr(p + 2, close - p - 2));
        p = close + 2;
        continue;
      }
      size_t q = nextStop(p, nested);
      if (q == n_) return n_;
      if (s_[q] == '}') return q;
      if (s_[q] == ';') {
        std::string_view text = trim(s_.substr(p, q - p));
        if (!text.empty()) add("statement", offsetOf(text), q + 1, q + 1).text = text;
        p = q + 1;
        continue;
      }
      std::string_view prelude = trim(s_.substr(p, q - p));
      size_t close = prelude.empty() ? skipBlock(q + 1, 1) : block(prelude, q, depth);
      if (close == n_ || tangled_) return n_;
      p = close + 1;
    }
  }

  // One block whose prelude is not empty and whose '{' is at `q`; answers its '}'.
  size_t block(std::string_view prelude, size_t q, int depth) {
    size_t start = offsetOf(prelude);
    bool at = prelude[0] == '@';
    if (at) {
      std::string_view kind, text;
      if (startsWithFold(prelude, "@font-face")) {
        kind = "fontface", text = prelude;
      } else if (startsWithFold(prelude, "@property")) {
        kind = "property", text = trim(prelude.substr(9));
      } else if (startsWithFold(prelude, "@counter-style")) {
        kind = "counterstyle", text = trim(prelude.substr(14));
      }
      if (!kind.empty()) {
        // Nested braces count; their content is cut into declarations like the rest.
        size_t close = skipBlock(q + 1, 1);
        decls_.clear();
        declsInto(s_.substr(q + 1, close - q - 1), decls_);
        std::span<const docAttr> attrs = b_.keep(decls_);
        docNode& n = add(kind, start, close, endOf(close));
        n.text = text;
        n.attrs = attrs;
        return close;
      }
    }
    // Selectors, the most common preludes, cannot name keyframes.
    bool keyframesLike = at || prelude[0] == '-' || (prelude[0] | 0x20) == 'k';
    size_t name = keyframesLike ? keyframesNameAt(prelude) : npos;
    if (name != npos)
      return parent("keyframes", trim(prelude.substr(name)), {}, start, q + 1, depth);
    if (at) return parent("group", prelude, {}, start, q + 1, depth);
    return rule(prelude, start, q, depth);
  }

  // A rule: declarations up to its '}', or up to the last ';' before its first nested block,
  // which starts the level of its children.
  size_t rule(std::string_view prelude, size_t start, size_t q, int depth) {
    b_.startAttrs();
    size_t piece = q + 1, colon = npos, semi = npos;
    Marks::Cursor at = marks_.from(q + 1);
    for (size_t i = marks_.take(at);; i = marks_.take(at)) {
      char c = i < n_ ? s_[i] : '}';  // the end of the text ends the block
      if (c == ':') {
        if (colon == npos) colon = i;
        continue;
      }
      if (c == '{') break;
      if (colon != npos) {
        const char* s = s_.data();
        std::string_view prop = trimmed(s + piece, s + colon);
        std::string_view value = trimmed(s + colon + 1, s + i);
        if (!prop.empty() && !value.empty()) b_.putAttr(prop, value);
      }
      if (c == ';') {
        semi = i;
        piece = i + 1;
        colon = npos;
        continue;
      }
      std::span<const docAttr> attrs = b_.endAttrs();
      docNode& n = add("rule", start, i, endOf(i));
      n.text = prelude;
      n.attrs = attrs;
      return i;
    }
    return parent("rule", prelude, b_.endAttrs(), start, semi == npos ? q + 1 : semi + 1, depth);
  }

  // A node whose children are the level from `from` to its '}'; answers that '}'.
  size_t parent(std::string_view kind, std::string_view text, std::span<const docAttr> attrs,
                size_t start, size_t from, int depth) {
    docNode& n = add(kind, start, start, start);
    n.text = text;
    n.attrs = attrs;
    b_.open();
    size_t close = depth > 1 ? level(from, depth - 1, true) : skipBlock(from, 1);
    if (tangled_) return n_;
    docNode& top = b_.top();
    top.inner = base_ + close;
    top.end = base_ + endOf(close);
    b_.close();
    return close;
  }

  // Where a block whose '}' is at `close` ends: past it, or at the end of the text.
  size_t endOf(size_t close) const { return close == n_ ? n_ : close + 1; }

  [[gnu::always_inline]] docNode& add(std::string_view kind, size_t start, size_t inner,
                                      size_t end) {
    return b_.add(kind, base_ + start, base_ + inner, base_ + end);
  }

  size_t offsetOf(std::string_view piece) const { return size_t(piece.data() - s_.data()); }

  std::string_view s_;
  size_t n_;
  size_t base_;
  DocBuilder& b_;
  Marks marks_;
  std::vector<docAttr> decls_;
  bool tangled_ = false;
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
  cssTreeWith(CssSimd::kBest, builder, text, base, maxDepth);
}

void cssTreeWith(CssSimd simd, DocBuilder& builder, std::string_view text, size_t base,
                 int maxDepth) {
  if (maxDepth < 1) return;
  if (simd != CssSimd::kPlainReading) {
    DocBuilder::Mark mark = builder.mark();
    if (StreamScanner(text, base, builder, simd).run(maxDepth)) return;
    builder.rollback(mark);
  }
  BraceScanner(text, base, builder).level(0, text.size(), maxDepth);
}

std::vector<docAttr> cssDecls(std::string_view block) {
  std::vector<docAttr> out;
  declsInto(block, out);
  return out;
}

bool cssKeyframes(std::string_view prelude) { return keyframesNameAt(prelude) != npos; }

}  // namespace corvane::doc
