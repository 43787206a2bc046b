#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sync/blobs.h"

namespace corvane {
namespace {

// Base text is made of these characters, edits of the others: no edit can be mistaken for
// unchanged text. "é" and "ü" share their first byte, so byte-wise comparison runs one byte
// into a character and must be pulled back to its start.
const std::vector<std::string> kBaseChars = {"a", "b", "c", "d", "\n", " ", "\xc3\xa9", "\xd0\xb6"};
const std::vector<std::string> kEditChars = {"X", "Y", "Z", "\xc3\xbc", "\xf0\x9f\x98\x80"};

using Chars = std::vector<std::string>;

std::string joined(const Chars& cs, size_t from = 0, size_t to = SIZE_MAX) {
  std::string out;
  for (size_t i = from; i < std::min(to, cs.size()); i++) out += cs[i];
  return out;
}

Chars randomChars(std::mt19937& rng, const std::vector<std::string>& alphabet, size_t n) {
  Chars out;
  for (size_t i = 0; i < n; i++) out.push_back(alphabet[rng() % alphabet.size()]);
  return out;
}

struct Edit {
  size_t from, to;  // in characters of the base
  Chars with;
};

std::string applied(const Chars& base, const std::vector<Edit>& edits) {
  std::string out;
  size_t at = 0;
  for (const Edit& e : edits) {
    out += joined(base, at, e.from) + joined(e.with);
    at = e.to;
  }
  return out + joined(base, at);
}

// How many characters of edits the text holds.
size_t editChars(const std::string& text) {
  size_t n = 0;
  for (const auto& e : kEditChars)
    for (size_t at = text.find(e); at != std::string::npos; at = text.find(e, at + e.size())) n++;
  return n;
}

// Every lead byte followed by as many continuation bytes as it announces.
bool validUTF8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t n = c < 0x80 ? 0 : c >= 0xF8 ? 9 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 9;
    if (n == 9 || (n > 0 && i + n >= s.size())) return false;
    for (size_t k = 1; k <= n; k++)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

TEST(Weave, Table) {
  struct Case {
    std::string base, theirs, mine, want;
  } cases[] = {
      // The edge cases the merge is known by.
      {"one two three", "ONE two three", "one two THREE", "ONE two THREE"},
      {"abcdef", "abcdeF", "Abcdef", "AbcdeF"},
      {"abc", "aXc", "aYc", "aXYc"},
      {"l1\nl2\n", "l1\nl2\ntheirs\n", "l1\nl2\nmine\n", "l1\nl2\ntheirs\nmine\n"},
      // Overlaps: the text before both, their replacement, mine, then the further-reaching end.
      {"0123456789", "01234XX789", "012YYYY789", "012XXYYYY789"},
      {"0123456789", "0X23456789", "0YYYY6789", "0XYYYY6789"},
      {"0123456789", "0XXXXXX789", "01Y3456789", "0XXXXXXY789"},
      {"abcdef", "af", "abf", "af"},  // both delete; the larger deletion holds
      {"ab", "aXb", "aYb", "aXYb"},   // insertions at one point: theirs first
      {"", "x", "y", "xy"},
      // One side unchanged, or both the same.
      {"abc", "xyz", "abc", "xyz"},
      {"abc", "abc", "q", "q"},
      {"ab", "aXb", "aXb", "aXb"},
      {"", "", "", ""},
      // Valid UTF-8 is cut between characters, never inside one.
      {"a\xc3\xa9", "a\xc3\xa8", "a\xc3\xaa", "a\xc3\xa8\xc3\xaa"},
      {"\xc3\xa9z", "\xc3\xa8z", "\xc3\xaaz", "\xc3\xa8\xc3\xaaz"},
      // Bytes that are not UTF-8 merge byte by byte.
      {"a\xff", "a\xfe", "a\xfd", "a\xfe\xfd"},
      {std::string("\0a\0", 3), std::string("\0b\0", 3), std::string("\0a\0c", 4),
       std::string("\0b\0c", 4)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(weave(c.base, c.mine, c.theirs), c.want)
        << "base " << c.base << " theirs " << c.theirs << " mine " << c.mine;
}

// Two edits that do not overlap both survive, whichever side made which.
TEST(Weave, SeparateEditsBothSurvive) {
  std::mt19937 rng(20240611);
  int checked = 0;
  for (int round = 0; round < 3000; round++) {
    Chars base = randomChars(rng, kBaseChars, rng() % 30);
    size_t n = base.size();
    size_t p[4];
    for (size_t& x : p) x = rng() % (n + 1);
    std::sort(p, p + 4);
    Edit e1{p[0], p[1], randomChars(rng, kEditChars, rng() % 4)};
    Edit e2{p[2], p[3], randomChars(rng, kEditChars, rng() % 4)};
    auto pointless = [&](const Edit& e) { return e.from == e.to && e.with.empty(); };
    // A deletion followed by the character it starts with can be read as a deletion further
    // on; such an edit is ambiguous, not lost, so it is left to the overlap property below.
    auto slides = [&](const Edit& e) {
      return e.with.empty() && e.to < n && base[e.from] == base[e.to];
    };
    bool samePoint = e1.from == e1.to && e2.from == e2.to && e1.from == e2.from;
    if (pointless(e1) || pointless(e2) || slides(e1) || slides(e2) || samePoint) continue;

    std::string b = joined(base);
    std::string first = applied(base, {e1}), second = applied(base, {e2});
    std::string want = applied(base, {e1, e2});
    bool firstIsTheirs = rng() % 2;
    std::string theirs = firstIsTheirs ? first : second, mine = firstIsTheirs ? second : first;
    EXPECT_EQ(weave(b, mine, theirs), want)
        << "base [" << b << "] theirs [" << theirs << "] mine [" << mine << "]";
    checked++;
  }
  EXPECT_GT(checked, 1000);
}

// Any two edits, overlapping or not: every character either side added is in the result, and
// texts that were valid UTF-8 stay valid.
TEST(Weave, NothingAddedIsLost) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; round++) {
    Chars base = randomChars(rng, kBaseChars, rng() % 20);
    auto edit = [&] {
      size_t a = rng() % (base.size() + 1), b = rng() % (base.size() + 1);
      return Edit{std::min(a, b), std::max(a, b), randomChars(rng, kEditChars, rng() % 4)};
    };
    std::string b = joined(base), theirs = applied(base, {edit()}), mine = applied(base, {edit()});
    std::string got = weave(b, mine, theirs);
    size_t want = mine == theirs ? editChars(mine) : editChars(mine) + editChars(theirs);
    EXPECT_EQ(editChars(got), want)
        << "base [" << b << "] theirs [" << theirs << "] mine [" << mine << "] got [" << got << "]";
    EXPECT_TRUE(validUTF8(got)) << "got [" << got << "]";
  }
}

TEST(Weave, OracleSelfCheck) {
  EXPECT_TRUE(validUTF8("a\xc3\xa9\xf0\x9f\x98\x80"));
  EXPECT_FALSE(validUTF8("a\xc3"));
  EXPECT_FALSE(validUTF8("\xa9"));
}

}  // namespace
}  // namespace corvane
