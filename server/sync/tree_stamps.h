// What the keeper compares to notice changes in a place folder: one stamp (time and size) per
// file that git would consider (tracked, or untracked and not ignored), plus the files of the
// git directory that move when a branch or HEAD moves.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane {

struct stamp {
  int64_t mtime = 0;  // modification time, nanoseconds since the Unix epoch
  int64_t size = 0;   // bytes
  bool operator==(const stamp&) const = default;
};

using Stamps = std::map<std::string, stamp>;

struct TreeStamps {
  Stamps stamps;
  bool ok = false;  // false when the folder could not be listed (no repository, no git)
};

// Stamps of `folder`: every file of git ls-files (cached and others, standard excludes) that
// exists on disk, under its name as git prints it; and ".git/HEAD", ".git/packed-refs" and
// ".git/refs/..." for those files of the repository's git directory (for a linked worktree,
// HEAD from its own git directory and the refs from the common one). Not ok when git fails.
// Thread-safe; runs one git process.
TreeStamps treeStamps(const std::string& folder);

struct StampDiff {
  std::vector<std::string> changed;  // paths added, removed or restamped, ".git/" ones left out
  bool refsMoved = false;            // some ".git/" path changed
};
// The difference of two stamp maps. The paths come in no promised order, each once.
StampDiff stampDiff(const Stamps& before, const Stamps& after);

// Records fresh stat data in the index of the working copy at `folder` when git finds it worth
// it, taking the index lock only if it is free (a plain "git status", as a person would run).
// An index written in the same second as the files it describes (a fresh clone, a checkout, a
// commit right after writing) cannot vouch for them: until something refreshes it, every
// status and diff, which listings and events run without the lock, reads all of those files
// again. So as not to take the lock from under someone's git commands, nothing is done while
// git seems busy (the index locked, or written less than `settle` ago): false then, to be
// tried again later. True once done or when there is nothing to refresh (no repository).
bool refreshIndex(const std::string& folder, std::chrono::seconds settle = std::chrono::seconds(2));

}  // namespace corvane
