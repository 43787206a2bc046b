// The three-way merge of a write that started from an older version of a file.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "sync/blobs.h"

namespace corvane {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One side's change against the base: it replaced base[start, baseEnd) with
// side[start, sideEnd). `suffix` is the length of the unchanged end.
struct Region {
  size_t start = 0;
  size_t suffix = 0;
  size_t baseEnd = 0;
  size_t sideEnd = 0;
};

Region changeOf(std::string_view base, std::string_view side) {
  const bool whole = validUtf8(base) && validUtf8(side);
  const size_t nb = base.size(), ns = side.size();
  size_t i = 0;
  while (i < nb && i < ns && base[i] == side[i]) i++;
  // Both texts agree before i, so a character boundary in one is one in the other.
  if (whole)
    while (i > 0 && ((i < nb && isContinuation(base[i])) || (i < ns && isContinuation(side[i]))))
      i--;
  size_t j = 0;
  while (j < nb - i && j < ns - i && base[nb - 1 - j] == side[ns - 1 - j]) j++;
  if (whole)
    while (j > 0 && isContinuation(base[nb - j])) j--;
  return Region{i, j, nb - j, ns - j};
}

}  // namespace

std::string weave(std::string_view base, std::string_view mine, std::string_view theirs) {
  // Both sides made the same change: taking either is the merge. (The general rule would put
  // an insertion made on both sides in twice.)
  if (mine == theirs) return std::string(mine);
  const Region t = changeOf(base, theirs);
  const Region m = changeOf(base, mine);
  const std::string_view theirPart = theirs.substr(t.start, t.sideEnd - t.start);
  std::string out;
  out.reserve(mine.size() + theirPart.size());

  if (m.start >= t.baseEnd) {
    // Mine lies after theirs: everything in mine up to their change is still the base.
    out.append(mine.substr(0, t.start));
    out.append(theirPart);
    out.append(mine.substr(t.baseEnd));
    return out;
  }
  if (t.start >= m.baseEnd) {
    // Theirs lies after mine: their start, shifted by how much mine grew or shrank.
    size_t at = t.start + mine.size() - base.size();
    out.append(mine.substr(0, at));
    out.append(theirPart);
    out.append(mine.substr(mine.size() - t.suffix));
    return out;
  }
  // Overlapping: keep both replacements, theirs first, then whichever end reaches further.
  out.append(mine.substr(0, std::min(m.start, t.start)));
  out.append(theirPart);
  out.append(mine.substr(m.start, m.sideEnd - m.start));
  out.append(mine.substr(mine.size() - (t.baseEnd < m.baseEnd ? m.suffix : t.suffix)));
  return out;
}

}  // namespace corvane
