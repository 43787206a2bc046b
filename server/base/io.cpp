/*
 * Implements the string-backed Reader and readAll, which drains any Reader in 64 KiB chunks until
 * a zero-length read.
 */
#include "base/io.h"

#include <algorithm>
#include <cstring>

namespace corvane {

Result<size_t> StringReader::read(char* buf, size_t n) {
  size_t k = std::min(n, data_.size());
  std::memcpy(buf, data_.data(), k);
  data_.remove_prefix(k);
  return k;
}

Result<std::string> readAll(Reader& in, size_t limit) {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = in.read(buf, sizeof buf);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return out;
    // Checked before appending, so the returned string never grows past limit.
    if (out.size() + *n > limit) return fail(Errc::kBadInput, "too large");
    out.append(buf, *n);
  }
}

}  // namespace corvane
