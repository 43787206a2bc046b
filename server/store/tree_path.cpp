#include "store/tree_path.h"

namespace corvane {

std::optional<std::string> cleanTreePath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // A NUL would end the name at the system call, so "x%00" could name "x" itself.
  constexpr std::string_view kRefused("\n\t\0", 3);
  if (path.empty() || path.find_first_of(kRefused) != std::string_view::npos) return std::nullopt;
  std::string framed = "/" + std::string(path) + "/";
  if (framed.find("/../") != std::string::npos) return std::nullopt;
  return std::string(path);
}

bool inGit(std::string_view path) {
  return path == ".git" || path.starts_with(".git/") || path.ends_with("/.git") ||
         path.find("/.git/") != std::string_view::npos;
}

}  // namespace corvane
