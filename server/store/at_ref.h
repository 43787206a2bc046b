// Versioned addresses of files: "docs/a.md@head", "a.md@<commit or blob id>", "a.md@log".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct RefSplit {
  std::string file;  // what precedes the last "@"; may be empty
  std::string ref;   // what follows it; never empty
};

// Splits a path at its last "@" when something follows it and that holds no "/" and no white
// space ("a@b/c" names the file "c" in a folder "a@b", not a version). Nothing otherwise. The
// ref is returned as written: callers that hand it to git must refuse refs that git would take
// as an option (a leading "-").
std::optional<RefSplit> atRef(std::string_view path);

// True for exactly 40 hexadecimal digits, either case: a full object id.
bool isFullObjectID(std::string_view ref);

}  // namespace corvane
