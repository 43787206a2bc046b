#include "doc/html_tree.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/strings.h"
#include "doc/css_tree.h"
#include "doc/doc_builder.h"
#include "doc/html_char_refs.h"

namespace corvane::doc {

namespace {

constexpr size_t npos = std::string_view::npos;

// Byte classes of the tag scanner, one table lookup per byte.
enum : uint8_t {
  kNameByte = 1,   // tag name: ASCII letters, digits, '-', '_', ':'
  kSpaceByte = 2,  // space, tab, LF, FF, CR
  kUpperByte = 4,  // 'A'..'Z'
  kNameStop = 8,   // ends an attribute name: white space, '=', '>'
  kValueStop = 16  // ends an unquoted value: white space, '>'
};

constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    bool upper = c >= 'A' && c <= 'Z';
    bool name = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == ':';
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    t[size_t(c)] = uint8_t(
        (name ? kNameByte : 0) | (space ? kSpaceByte : 0) | (upper ? kUpperByte : 0) |
        (space || c == '=' || c == '>' ? kNameStop : 0) | (space || c == '>' ? kValueStop : 0));
  }
  return t;
}();

constexpr bool is(char c, uint8_t cls) { return kClass[uint8_t(c)] & cls; }

constexpr char lower(char c) { return is(c, kUpperByte) ? char(c + 32) : c; }

// Tag names of up to eight bytes packed into one integer, lower-cased, so that the fixed sets
// below are keyed by integers. Longer names are in none of the sets.
constexpr uint64_t pack(std::string_view s) {
  uint64_t v = 0;
  for (size_t i = 0; i < s.size() && i < 8; i++) v |= uint64_t(uint8_t(lower(s[i]))) << (8 * i);
  return s.size() > 8 ? ~uint64_t(0) : v;
}

// What the fixed sets say about one tag name, looked up once per tag in a small hash table
// built at compile time: whether it is void or raw text, which group of implied ends it
// belongs to, and which groups a start tag of it closes.
enum : uint8_t { kVoidTag = 1, kRawTextTag = 2 };
enum : uint8_t { kP = 1, kLi = 2, kDtDd = 4, kTr = 8, kCell = 16, kOption = 32, kSection = 64 };

struct TagInfo {
  uint64_t name = 0;  // pack() of the name; 0 for an empty slot
  uint8_t flags = 0;
  uint8_t member = 0;  // the group the element belongs to
  uint8_t closes = 0;  // the groups whose innermost open element a start tag of it closes
};

constexpr TagInfo kTags[] = {
    // Elements that are never pushed open.
    {pack("area"), kVoidTag},
    {pack("base"), kVoidTag},
    {pack("br"), kVoidTag},
    {pack("col"), kVoidTag},
    {pack("embed"), kVoidTag},
    {pack("hr"), kVoidTag},
    {pack("img"), kVoidTag},
    {pack("input"), kVoidTag},
    {pack("link"), kVoidTag},
    {pack("meta"), kVoidTag},
    {pack("param"), kVoidTag},
    {pack("source"), kVoidTag},
    {pack("track"), kVoidTag},
    {pack("wbr"), kVoidTag},
    // Elements whose content up to their end tag is raw text.
    {pack("script"), kRawTextTag},
    {pack("style"), kRawTextTag},
    {pack("textarea"), kRawTextTag},
    {pack("title"), kRawTextTag},
    // Implied ends: "p" closes p, "li" li, "dt"/"dd" dt and dd, "tr" tr, td and th, "td"/"th"
    // td and th, "option"/"optgroup" both, "thead"/"tbody"/"tfoot" all table sections and rows.
    {pack("p"), 0, kP, kP},
    {pack("li"), 0, kLi, kLi},
    {pack("dt"), 0, kDtDd, kDtDd},
    {pack("dd"), 0, kDtDd, kDtDd},
    {pack("tr"), 0, kTr, kTr | kCell},
    {pack("td"), 0, kCell, kCell},
    {pack("th"), 0, kCell, kCell},
    {pack("option"), 0, kOption, kOption},
    {pack("optgroup"), 0, kOption, kOption},
    {pack("thead"), 0, kSection, kSection | kTr | kCell},
    {pack("tbody"), 0, kSection, kSection | kTr | kCell},
    {pack("tfoot"), 0, kSection, kSection | kTr | kCell},
};

constexpr size_t kTagSlots = 128;

constexpr size_t slotOf(uint64_t name) { return size_t((name * 0x9E3779B97F4A7C15ull) >> 57); }

constexpr std::array<TagInfo, kTagSlots> kTagTable = [] {
  std::array<TagInfo, kTagSlots> t{};
  for (const TagInfo& info : kTags) {
    size_t i = slotOf(info.name);
    while (t[i].name != 0) i = (i + 1) % kTagSlots;
    t[i] = info;
  }
  return t;
}();

TagInfo tagInfo(uint64_t name) {
  for (size_t i = slotOf(name);; i = (i + 1) % kTagSlots) {
    if (kTagTable[i].name == name) return kTagTable[i];
    if (kTagTable[i].name == 0) return {};
  }
}

// Whether a start tag named `tag` closes an open element named `open`.
bool impliedEnd(const TagInfo& tag, uint64_t open) {
  return tag.closes && (tag.closes & tagInfo(open).member);
}

// pack() of a name the scanner read (bytes of kNameByte, so ASCII) whose bytes lie in a text
// ending at `textEnd`: eight bytes at once, lower-cased all together. Every tag costs one.
inline uint64_t packName(std::string_view s, const char* textEnd) {
  if (s.size() > 8) return ~uint64_t(0);
  uint64_t v = 0;
  // One load gives pack()'s byte order only on a little-endian machine.
  if (std::endian::native == std::endian::little && textEnd - s.data() >= 8) {
    std::memcpy(&v, s.data(), 8);
    if (s.size() < 8) v &= (uint64_t(1) << (8 * s.size())) - 1;
  } else {
    for (size_t i = 0; i < s.size(); i++) v |= uint64_t(uint8_t(s[i])) << (8 * i);
  }
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  // A byte b < 0x80 has its top bit set in b + (0x80 - 'A') when b >= 'A', and in
  // b + (0x80 - 'Z' - 1) when b > 'Z'; no sum carries into the next byte.
  uint64_t upper = (v + kOnes * (0x80 - 'A')) & ~(v + kOnes * (0x80 - 'Z' - 1)) & ~v & kOnes * 0x80;
  return v | (upper >> 2);
}

size_t findByte(std::string_view s, char c, size_t from) {
  if (from >= s.size()) return npos;
#ifdef __SSE2__
  // Most searches end within a few bytes (the next '<' after a short text, the '>' of a tag):
  // one compare of sixteen bytes answers them without a library call.
  if (s.size() - from >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
    unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    if (hits) return from + size_t(std::countr_zero(hits));
    from += 16;
    if (from >= s.size()) return npos;
  }
#endif
  const void* p = std::memchr(s.data() + from, c, s.size() - from);
  return p ? size_t(static_cast<const char*>(p) - s.data()) : npos;
}

// Whether `raw` (as written) is `lowered` without regard to ASCII case.
bool sameName(std::string_view lowered, std::string_view raw) {
  if (lowered.size() != raw.size()) return false;
  for (size_t i = 0; i < raw.size(); i++)
    if (lower(raw[i]) != lowered[i]) return false;
  return true;
}

// The name lower-cased: the source's own bytes when they are lower-case already (nearly
// always), else a lower-cased copy in the forest.
std::string_view lowered(std::string_view raw, DocForest& forest) {
  size_t i = 0;
  while (i < raw.size() && !is(raw[i], kUpperByte)) i++;
  if (i == raw.size()) return raw;
  char* p = forest.bytes(raw.size());
  for (size_t k = 0; k < raw.size(); k++) p[k] = lower(raw[k]);
  return {p, raw.size()};
}

// The character a reference that a serializer writes in attribute values ("&amp;", "&lt;",
// "&gt;", "&quot;") stands for, with the length of the reference after its '&'; 0 for any
// other reference. Each is read by decodeCharRefs as its full name with the semicolon.
std::pair<char, size_t> serializerRef(const char* p, const char* end) {
  size_t left = size_t(end - p);
  if (left >= 4 && std::memcmp(p, "amp;", 4) == 0) return {'&', 4};
  if (left >= 3 && std::memcmp(p, "lt;", 3) == 0) return {'<', 3};
  if (left >= 3 && std::memcmp(p, "gt;", 3) == 0) return {'>', 3};
  if (left >= 5 && std::memcmp(p, "quot;", 5) == 0) return {'"', 5};
  return {0, 0};
}

// An attribute value with its character references decoded, in the forest. Values whose
// references are all of the kinds serializers write are decoded here in one pass with no
// string in between; the rest go to decodeCharRefs, which knows every reference.
std::string_view decodedValue(std::string_view value, DocForest& forest) {
  const char* end = value.data() + value.size();
  size_t size = value.size();
  for (const char* p = value.data();
       (p = static_cast<const char*>(std::memchr(p, '&', size_t(end - p)))) != nullptr;) {
    auto [c, length] = serializerRef(p + 1, end);
    if (c == 0) return forest.keep(decodeCharRefs(value));
    size -= length;
    p += 1 + length;
  }
  char* out = forest.bytes(size);
  char* o = out;
  for (const char* p = value.data(); p < end;) {
    if (*p != '&') {
      *o++ = *p++;
      continue;
    }
    auto [c, length] = serializerRef(p + 1, end);
    *o++ = c;
    p += 1 + length;
  }
  return {out, size};
}

// One start tag as the scanner reads it: the name as written, and where the tag ends.
struct TagRead {
  std::string_view name;  // empty when no tag starts at the '<'
  size_t end = 0;         // just past the '>', or text.size() when the text ends first
  bool selfClosing = false;
};

// Reads the start tag at `lt` into `attrs` (cleared first). Values with character references
// are decoded into the forest; all other names and values are views into `text`.
TagRead readOpenTag(std::string_view text, size_t lt, std::vector<docAttr>& attrs,
                    DocForest& forest) {
  attrs.clear();
  TagRead tag;
  size_t n = text.size();
  size_t i = lt + 1;
  while (i < n && is(text[i], kNameByte)) i++;
  tag.end = i;
  if (i == lt + 1) return tag;
  tag.name = text.substr(lt + 1, i - lt - 1);
  while (i < n) {
    while (i < n && is(text[i], kSpaceByte)) i++;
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
    while (i < n && !is(text[i], kNameStop)) i++;
    std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < n && is(text[i], kSpaceByte)) i++;
    std::string_view value;
    if (i < n && text[i] == '=') {
      i++;
      while (i < n && is(text[i], kSpaceByte)) i++;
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
        while (i < n && !is(text[i], kValueStop)) i++;
        value = text.substr(valueStart, i - valueStart);
      }
    }
    if (name.empty()) continue;
    if (!value.empty() && std::memchr(value.data(), '&', value.size()))
      value = decodedValue(value, forest);
    attrs.emplace_back(name, value);
  }
  tag.end = n;
  return tag;
}

// The scan state: open elements that have nodes (the builder's open nodes, outermost first,
// never deeper than kMaxNodeDepth), and open elements beyond that depth that have none
// (`deep_`, always above all of the builder's). An end tag is matched from the innermost
// element outwards; what keeps this linear on hostile input (thousands of open elements, end
// tags that match none of them) is that an end tag whose name cannot be open costs no search:
// `mayBeOpen_` counts open names by a hash, and names in `deep_` are counted exactly. A search
// of the builder's open nodes is bounded by the depth limit, and every element a search
// passes over is popped.
class HtmlScanner {
 public:
  HtmlScanner(std::string_view d, DocForest& forest) : d_(d), forest_(forest), b_(forest) {
    b_.reserve(d.size() / kBytesPerNode);
  }

  void run() {
    size_t pos = 0;
    while (pos < d_.size()) {
      // A tag right after a tag, the most common case, needs no search.
      size_t lt = d_[pos] == '<' ? pos : findByte(d_, '<', pos);
      if (lt == npos) {
        b_.appendText(d_.substr(pos));
        break;
      }
      b_.appendText(d_.substr(pos, lt - pos));
      if (lt + 1 == d_.size()) break;
      char c = d_[lt + 1];
      pos = (c == '!' || c == '?') ? skipMarkup(lt) : c == '/' ? endTag(lt) : startTag(lt);
    }
    while (b_.depth() > 0) {
      b_.top().inner = b_.top().end = d_.size();
      b_.close();
    }
    b_.finish();
  }

 private:
  // The bucket of an open name in mayBeOpen_, from its pack(): names longer than eight bytes
  // share one, which only makes the filter let more end tags through to the search.
  static size_t bucketOf(uint64_t packed) {
    return size_t((packed * 0x9E3779B97F4A7C15ull) >> (64 - kBucketBits));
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
    while (i < d_.size() && is(d_[i], kNameByte)) i++;
    size_t gt = findByte(d_, '>', i);
    if (gt == npos) return npos;
    std::string_view name = d_.substr(lt + 2, i - lt - 2);
    if (name.empty()) return gt + 1;
    uint64_t packed = packName(name, d_.data() + d_.size());
    if (mayBeOpen_[bucketOf(packed)] > 0) closeUpTo(name, packed, lt, gt + 1);
    return gt + 1;
  }

  // Ends the innermost open element named `name` (as written) with this end tag, and every
  // element opened inside it where the end tag starts. Nothing happens when none is open.
  void closeUpTo(std::string_view name, uint64_t packed, size_t lt, size_t end) {
    if (!deep_.empty()) {
      std::string key = toLower(name);
      auto deep = deepCount_.find(key);
      if (deep != deepCount_.end() && deep->second > 0) {
        // The element is among the deep ones, which are all above the built ones.
        for (bool hit = false; !hit;) {
          hit = deep_.back() == key;
          popInnermost(lt);
        }
        return;
      }
    }
    // Names of up to eight bytes are the same exactly when their pack()s are.
    size_t k = b_.depth();
    while (k > 0 && (packed_[k - 1] != packed ||
                     (packed == ~uint64_t(0) && !sameName(b_.opened(k - 1).name, name))))
      k--;
    if (k == 0) return;
    while (!deep_.empty()) popInnermost(lt);
    while (b_.depth() > k) popInnermost(lt);
    docNode& el = b_.top();
    el.inner = lt;
    el.end = end;
    mayBeOpen_[bucketOf(packed_.back())]--;
    packed_.pop_back();
    b_.close();
  }

  // Pops the innermost open element, ending it at `at`.
  void popInnermost(size_t at) {
    uint64_t packed;
    if (!deep_.empty()) {
      packed = pack(deep_.back());
      deepCount_[deep_.back()]--;
      deep_.pop_back();
    } else {
      docNode& el = b_.top();
      el.inner = el.end = at;
      packed = packed_.back();
      packed_.pop_back();
      b_.close();
    }
    mayBeOpen_[bucketOf(packed)]--;
  }

  uint64_t innermostPacked() const {
    return !deep_.empty() ? pack(deep_.back()) : packed_.empty() ? 0 : packed_.back();
  }

  size_t startTag(size_t lt) {
    TagRead tag = readOpenTag(d_, lt, attrs_, forest_);
    if (tag.name.empty()) {
      b_.appendText(d_.substr(lt, 1));
      return lt + 1;
    }
    uint64_t packed = packName(tag.name, d_.data() + d_.size());
    TagInfo info = tagInfo(packed);
    while ((b_.depth() > 0 || !deep_.empty()) && impliedEnd(info, innermostPacked()))
      popInnermost(lt);
    bool complete = tag.selfClosing || (info.flags & kVoidTag);
    bool raw = !complete && (info.flags & kRawTextTag);
    size_t depth = b_.depth() + deep_.size();
    if (depth >= size_t(kMaxNodeDepth)) {
      if (complete) return tag.end;
      if (raw) return rawEnd(tag.name, tag.end).second;
      std::string name = toLower(tag.name);
      mayBeOpen_[bucketOf(packed)]++;
      deepCount_[name]++;
      deep_.push_back(std::move(name));
      return tag.end;
    }
    docNode& el = b_.add(lowered(tag.name, forest_), lt, tag.end, tag.end);
    el.attrs = b_.keep(attrs_);
    if (complete) return tag.end;
    if (raw) return rawElement(tag, packed == pack("style"), int(depth));
    mayBeOpen_[bucketOf(packed)]++;
    packed_.push_back(packed);
    b_.open();
    return tag.end;
  }

  // The raw-text element just added: its content runs to its end tag; a style element's
  // content is a style sheet whose nodes become its children.
  size_t rawElement(const TagRead& tag, bool style, int depth) {
    auto [inner, end] = rawEnd(tag.name, tag.end);
    std::string_view content = d_.substr(tag.end, inner - tag.end);
    docNode& el = b_.last();
    el.inner = inner;
    el.end = end;
    if (style) {
      b_.open();
      cssTreeInto(b_, content, tag.end, kMaxNodeDepth - depth - 1);
      b_.close();
    }
    if (b_.last().kids.empty()) b_.last().text = content;
    return end;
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

  static constexpr int kBucketBits = 9;
  static constexpr size_t kBuckets = size_t(1) << kBucketBits;
  // The guess sizes the builder's stack, which holds the children of the open elements only,
  // a small part of a page's elements: a large reservation takes a block that the tree's own
  // memory could use in docMemory()'s cache.
  static constexpr size_t kBytesPerNode = 256;

  std::string_view d_;
  DocForest& forest_;
  DocBuilder b_;
  std::vector<uint64_t> packed_;  // pack() of each of the builder's open nodes
  std::vector<docAttr> attrs_;    // the attributes of the tag being read
  std::vector<std::string> deep_;
  std::unordered_map<std::string, int> deepCount_;
  std::array<uint32_t, kBuckets> mayBeOpen_{};
};

}  // namespace

HtmlOpenTag htmlOpenTag(std::string_view text, size_t lt) {
  DocForest scratch;
  std::vector<docAttr> attrs;
  TagRead read = readOpenTag(text, lt, attrs, scratch);
  HtmlOpenTag tag;
  tag.name = toLower(read.name);
  for (const auto& [name, value] : attrs) tag.attrs.emplace_back(name, value);
  tag.end = read.end;
  tag.selfClosing = read.selfClosing;
  return tag;
}

DocForest htmlTree(std::string_view data) {
  DocForest forest;
  forest.expect(data.size());
  HtmlScanner(data, forest).run();
  return forest;
}

}  // namespace corvane::doc
