#include "doc/html_char_refs.h"

#include <cstdint>
#include <cstring>

#include "base/strings.h"
#include "doc/html_char_refs_table.h"

namespace corvane::doc {

namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Numeric references in 0x80..0x9F name windows-1252 characters, as in every browser.
uint32_t numericCodePoint(uint32_t v) {
  static const uint16_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  if (v >= 0x80 && v <= 0x9F) return kC1[v - 0x80];
  return v;
}

// Reads "#123;" or "#x1F;" at s[i] (just past the '&'); returns bytes consumed, 0 for none.
size_t readNumeric(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) j++;
  size_t digits = j;
  uint32_t v = 0;
  for (; j < s.size(); j++) {
    int d = hex ? hexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
    if (d < 0) break;
    // Saturate: anything past the Unicode range becomes the replacement character anyway.
    v = v > 0x10FFFF ? v : v * (hex ? 16 : 10) + uint32_t(d);
  }
  if (j == digits) return 0;
  if (j < s.size() && s[j] == ';') j++;
  appendUtf8(out, numericCodePoint(v));
  return j - i;
}

const CharRef* findRef(std::string_view name) {
  size_t lo = 0, hi = kCharRefCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = name.compare(kCharRefs[mid].name);
    if (c == 0) return &kCharRefs[mid];
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

// Reads a named reference at s[i] (just past the '&'); returns bytes consumed, 0 for none.
size_t readNamed(std::string_view s, size_t i, std::string& out) {
  constexpr size_t kLongestName = 32;
  size_t j = i;
  while (j < s.size() && j - i < kLongestName && isAlnum(s[j])) j++;
  if (j == i) return 0;
  if (j < s.size() && s[j] == ';') {
    if (const CharRef* r = findRef(s.substr(i, j + 1 - i))) {
      out.append(r->value);
      return j + 1 - i;
    }
  }
  // A legacy name without its semicolon counts in an attribute value only when the whole run
  // is the name and no '=' follows, so query strings such as "?a=1&copy=2" stay intact.
  if (j < s.size() && (s[j] == '=' || isAlnum(s[j]))) return 0;
  if (const CharRef* r = findRef(s.substr(i, j - i))) {
    out.append(r->value);
    return j - i;
  }
  return 0;
}

}  // namespace

std::string decodeCharRefs(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    const char* amp =
        static_cast<const char*>(std::memchr(value.data() + i, '&', value.size() - i));
    if (!amp) break;
    size_t at = size_t(amp - value.data());
    out.append(value.substr(i, at - i));
    i = at + 1;
    size_t used = 0;
    if (i < value.size()) {
      used = value[i] == '#' ? readNumeric(value, i, out) : readNamed(value, i, out);
    }
    if (used == 0) out.push_back('&');
    i += used;
  }
  out.append(value.substr(i));
  return out;
}

}  // namespace corvane::doc
