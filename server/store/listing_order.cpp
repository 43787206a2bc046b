/*
 * Implements natural name order, listing ranks and change stamps. lessName walks both names in
 * step, comparing digit runs by value and other bytes lower-cased. sortRows sorts small
 * rank-and-position keys with rowRank and lessName, then moves each row into place once.
 */
#include "store/listing_order.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace corvane {

namespace {

// Returns the length of the ASCII digit run starting at from, which is 0 when s[from] is not a
// digit.
size_t digitRun(std::string_view s, size_t from) {
  size_t i = from;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
  return i - from;
}

// Leading zeros are stripped so that runs compare by value; an all-zero run becomes empty, so "0"
// and "00" compare equal.
std::string_view withoutZeros(std::string_view run) {
  while (!run.empty() && run.front() == '0') run.remove_prefix(1);
  return run;
}

// The buffer holds a minus sign plus the at most 16 hex digits of an int64. to_chars writes no
// terminator, so the string ends at r.ptr.
std::string hex(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

}  // namespace

bool lessName(std::string_view a, std::string_view b) {
  // Lower-cased byte by byte rather than copied: listings sort thousands of rows.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t ni = digitRun(a, i), nj = digitRun(b, j);
    // Unless both positions start a digit run, one byte is compared on each side.
    if (ni == 0 || nj == 0) {
      char ca = lower(a[i]), cb = lower(b[j]);
      // Bytes compare as unsigned, so non-ASCII bytes sort after all ASCII ones.
      if (ca != cb) return (unsigned char)ca < (unsigned char)cb;
      i++;
      j++;
      continue;
    }
    std::string_view ra = withoutZeros(a.substr(i, ni));
    std::string_view rb = withoutZeros(b.substr(j, nj));
    // Once leading zeros are gone, a longer run is the larger number, for example 20 digits of 9
    // against "1" plus 20 zeros. Equal lengths then compare as text, which is value order at any
    // length.
    if (ra.size() != rb.size()) return ra.size() < rb.size();
    if (ra != rb) return ra < rb;
    i += ni;
    j += nj;
  }
  // When one name runs out first, the one with fewer bytes left is less; equal remainders give
  // false, so equal names are never less.
  return a.size() - i < b.size() - j;
}

int rowRank(const treeEntry& row) {
  constexpr std::string_view kIndex = "index.";
  if (!row.dir && row.name.size() >= kIndex.size() &&
      equalFold(std::string_view(row.name).substr(0, kIndex.size()), kIndex)) {
    return 2;
  }
  return row.dir ? 1 : 0;
}

void sortRows(std::vector<treeEntry>& rows) {
  // Rows are large records: sort small keys and move each row once.
  struct Key {
    int rank;
    size_t at;
  };
  std::vector<Key> keys(rows.size());
  for (size_t i = 0; i < rows.size(); i++) keys[i] = {rowRank(rows[i]), i};
  std::stable_sort(keys.begin(), keys.end(), [&rows](const Key& a, const Key& b) {
    // Higher rank sorts first and ties fall to lessName. stable_sort keeps the input order of
    // names that lessName calls equal, such as "a2" and "a02".
    if (a.rank != b.rank) return a.rank > b.rank;
    return lessName(rows[a.at].name, rows[b.at].name);
  });
  std::vector<treeEntry> sorted;
  sorted.reserve(rows.size());
  for (const Key& k : keys) sorted.push_back(std::move(rows[k.at]));
  rows = std::move(sorted);
}

std::string changeStamp(int64_t mtimeNanos, int64_t size) {
  return hex(mtimeNanos) + "-" + hex(size);
}

}  // namespace corvane
