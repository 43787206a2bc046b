#include "store/listing_order.h"

#include <charconv>

#include "base/strings.h"

namespace corvane {

namespace {

size_t digitRun(std::string_view s, size_t from) {
  size_t i = from;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
  return i - from;
}

std::string_view withoutZeros(std::string_view run) {
  while (!run.empty() && run.front() == '0') run.remove_prefix(1);
  return run;
}

std::string hex(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

}  // namespace

bool lessName(std::string_view aName, std::string_view bName) {
  const std::string a = toLower(aName), b = toLower(bName);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t ni = digitRun(a, i), nj = digitRun(b, j);
    if (ni == 0 || nj == 0) {
      if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j];
      i++;
      j++;
      continue;
    }
    std::string_view ra = withoutZeros(std::string_view(a).substr(i, ni));
    std::string_view rb = withoutZeros(std::string_view(b).substr(j, nj));
    if (ra.size() != rb.size()) return ra.size() < rb.size();
    if (ra != rb) return ra < rb;
    i += ni;
    j += nj;
  }
  return a.size() - i < b.size() - j;
}

int rowRank(const treeEntry& row) {
  if (!row.dir && toLower(row.name).starts_with("index.")) return 2;
  return row.dir ? 1 : 0;
}

bool rowLess(const treeEntry& a, const treeEntry& b) {
  int ra = rowRank(a), rb = rowRank(b);
  if (ra != rb) return ra > rb;
  return lessName(a.name, b.name);
}

std::string changeStamp(int64_t mtimeNanos, int64_t size) {
  return hex(mtimeNanos) + "-" + hex(size);
}

}  // namespace corvane
