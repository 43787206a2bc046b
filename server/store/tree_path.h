// The path rules every place handler applies before a path reaches a store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Strips every leading and trailing "/". The result, only when it is non-empty, holds no line
// feed or tab, and has no whole ".." segment ("a/..b" passes, "a/../b" does not). The empty path
// never passes: callers take "" as the root before asking.
std::optional<std::string> cleanTreePath(std::string_view path);

// True for ".git" itself and anything inside a ".git" folder at any depth ("x/.git",
// ".git/config", "a/.git/b"); false for ".gitignore" or "a.git/b". Such paths are never served
// or written.
bool inGit(std::string_view path);

}  // namespace corvane
