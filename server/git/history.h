// Reading a place's history with git: the log of a path as JSON, and the small readers of git
// output that listings and reads share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/git.h"

namespace corvane {

// Runs git with these arguments in one repository and returns its standard output (a store's
// `git` operation).
using GitRunner = std::function<Result<std::string>(const Args&)>;

// The history of `path` ("" for the whole place) as reachable from `ref`, newest first: a JSON
// array of commit records (hash, date, author, email, decoration, subject, chat, body, ahead,
// files). Always answers; a failed git run gives "[]".
//
// At most 200 commits. Every commit lists all the paths it changed, not only those under
// `path`; renames show as a deletion and an addition. "ahead" marks commits of `ref` that its
// upstream lacks (none when there is no upstream). `ref` may come from a request: a ref that
// is empty or begins with "-" has no history, and git is always told where options end, so no
// ref becomes an option. `path` is matched literally (no pathspec magic or wildcards). Strings
// that are not UTF-8 are repaired, and "<", ">", "&" are written as \u003c, \u003e, \u0026.
std::string gitLog(const GitRunner& git, const std::string& ref, const std::string& path);

// Line counts of one path in `git diff --numstat` output; absent for files without line
// counts (git prints "-").
struct LineCounts {
  std::optional<int64_t> add;
  std::optional<int64_t> del;

  bool operator==(const LineCounts&) const = default;
};

// The counts per path of `git diff ... --numstat` output. Lines with fewer than three tab-
// separated parts are ignored; a rename ("src/{a => b}/c.txt", "old => new") is folded to its
// new path; paths otherwise stay as git prints them (still quoted). A count that is not "-"
// and does not read as a decimal number counts as 0. A later line for a path wins.
std::map<std::string, LineCounts> parseNumstat(std::string_view out);

// A path as git prints it, with git's quoting undone: a text of at least two bytes in double
// quotes is decoded with C escapes (\" \\ \a \b \f \n \r \t \v and three-digit octal bytes).
// Anything else, and a quoted text that does not decode, comes back unchanged.
std::string gitUnquote(std::string_view printed);

// What a ref says about the working tree behind it.
struct RefBranch {
  std::string branch;       // "refs/heads/x" gives "x"; any other ref comes back unchanged
  bool noWorktree = false;  // true when there is no working tree to compare against
};

// A ref "refs/heads/NAME" names a branch without a working tree here: (NAME, true), without
// running git. Any other ref: (ref, whether git rev-parse --is-bare-repository says "true");
// a failed git run counts as not bare.
RefBranch noWorktree(const GitRunner& git, const std::string& ref);

// A modification time derived from the content alone, the same on every machine: from the
// SHA-256 of the bytes, a moment between 2001-09-09 01:46:40 and 2023-11-14 22:13:19 UTC.
// Files with equal bytes get equal times.
std::chrono::system_clock::time_point momentOf(std::string_view bytes);

}  // namespace corvane
