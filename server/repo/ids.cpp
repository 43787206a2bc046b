/*
 * Stateless helpers for random ids and hex tokens, splitting name@branch addresses, validating
 * names, and two small file utilities. Each function stands alone and draws only on the shared
 * random, hex and trim helpers.
 */
#include "repo/ids.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "base/random.h"
#include "base/strings.h"

namespace corvane {

std::string newRepoID() {
  std::string b = randomBytes(16);
  // Forces the version nibble to 4 and the variant bits to 10. The id's third group therefore
  // starts with 4, and its fourth with 8, 9, a or b.
  b[6] = char((b[6] & 0x0F) | 0x40);
  b[8] = char((b[8] & 0x3F) | 0x80);
  std::string_view v(b);
  // 16 bytes split 4-2-2-2-6 give groups of 8, 4, 4, 4 and 12 hex digits.
  return hexOf(v.substr(0, 4)) + "-" + hexOf(v.substr(4, 2)) + "-" + hexOf(v.substr(6, 2)) + "-" +
         hexOf(v.substr(8, 2)) + "-" + hexOf(v.substr(10, 6));
}

std::string randHex(size_t n) { return hexOf(randomBytes(n)); }

std::string baseOf(std::string_view address) {
  // With no "@", find gives npos, and substr then keeps the whole address.
  return std::string(address.substr(0, address.find('@')));
}

std::string branchOf(std::string_view address) {
  size_t at = address.find('@');
  return at == std::string_view::npos ? "" : std::string(address.substr(at + 1));
}

bool validNamePart(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos)
    return false;
  // Control characters are refused too: a name becomes a folder name, and tabs or line feeds
  // never pass the path rules of the stores.
  return std::none_of(name.begin(), name.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '/' || c == '\\' || c == '@' || c == ' ' || c < 0x20 || c == 0x7f;
  });
}

bool validRepoName(std::string_view name) {
  size_t at = name.find('@');
  if (at == std::string_view::npos) return validNamePart(name);
  return validNamePart(name.substr(0, at)) && validNamePart(name.substr(at + 1));
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view t = trim(line);
    if (!t.empty()) out.emplace_back(t);
  }
  // Sorting makes the result independent of the line order in the file.
  std::sort(out.begin(), out.end());
  return out;
}

Status removeIfExists(const std::string& path) {
  // errno is read only after unlink failed; ENOENT counts as already removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return tl::unexpected(errnoError("remove " + path, errno));
}

}  // namespace corvane
