// The uncommitted changes of a store, summed per listing row: what the client shows as "new"
// or "+3 -1" on a file or folder card.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "git/history.h"
#include "store/store.h"
#include "store/tree_entry.h"

namespace corvane {

struct treeDiff {
  // Line counts per changed tracked path (relative to the store root; counts absent for files
  // without line counts, such as binary files).
  std::map<std::string, LineCounts> stats;
  // Untracked paths; an untracked folder appears once, as the folder.
  std::set<std::string> fresh;

  // The summary of one file or folder path:
  //   - an untracked path itself: {"new": true};
  //   - tracked changes at or under it: the summed counts, with "add" null when any of them
  //     has no line counts (then "del" sums the counts that are known); changes that sum to
  //     nothing count as none;
  //   - otherwise untracked paths under it: {"new": true};
  //   - otherwise nothing.
  std::optional<diffSummary> at(const std::string& path) const;
};

// The working copy's changes against its committed state, from "git status" (untracked paths)
// and "git diff HEAD --numstat" (counts) run through the store's git. Nothing when the store
// has no history (empty ref), has no working tree to compare (a bare repository, or a ref that
// names another branch), or when neither command reports anything. Git failures (no
// repository, no git program, no commit yet) only leave the affected half empty; this never
// fails and never throws. Paths that git quotes (unusual bytes) are unquoted.
std::optional<treeDiff> diffOf(store& s);

// `at` of a diff that may be missing.
std::optional<diffSummary> diffAt(const std::optional<treeDiff>& diff, const std::string& path);

}  // namespace corvane
