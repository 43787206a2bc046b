/*
 * Parses the "path@ref" form of versioned file names and recognises full 40-digit object ids.
 */
#include "store/at_ref.h"

namespace corvane {

std::optional<RefSplit> atRef(std::string_view path) {
  // The last "@" is used, so "a@b@c" gives file "a@b" and ref "c".
  size_t at = path.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view ref = path.substr(at + 1);
  if (ref.empty() || ref.find_first_of("/ \t\n\r\v\f") != std::string_view::npos) {
    return std::nullopt;
  }
  return RefSplit{std::string(path.substr(0, at)), std::string(ref)};
}

bool isFullObjectID(std::string_view ref) {
  if (ref.size() != 40) return false;
  for (char c : ref) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace corvane
