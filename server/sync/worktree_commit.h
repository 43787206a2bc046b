// Saving a repository working copy: stage everything, commit it under a subject that says what
// changed, author it as the person who made the change, and tell the place's stream. Used by
// the keeper of a repository worktree (keeper.h) and by the cloud repository model.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The first line of `text`, trimmed of white space, cut to its first 72 characters (code
// points of UTF-8, never in the middle of one).
std::string subjectLine(std::string_view text);

// A subject from what is staged in `folder`: "Edit notes.md" for one changed file, "Remove
// a.txt" for one removal alone, "Remove 3 files" for several removals alone, "Edit 3 files"
// when several changes include an edit; "" when nothing is staged or git fails. A rename
// counts under its new path.
std::string sealSubject(const std::string& folder);

// Commits everything in `folder`, the working copy of `key`. Returns true when nothing is left
// to save: committed, nothing staged, or the index would hold no file (everything tracked was
// removed: the removals stay staged, no empty commit is made). Returns false when saving
// failed: staging failed (so a change that could not be staged is never taken for "nothing to
// save") or the commit failed.
//
// Subject: subjectLine(subject), else sealSubject. Author: `who`, else the owner of the key's
// store; with an author, git's author and committer are that name and name@<commit domain>,
// else git's own identity applies. After a commit: git's automatic housekeeping (threshold 64
// objects), the repository model's record for a key that names a repository by id, then "push"
// and a "tree" event of the commit's paths on the key's stream.
//
// Threads: callers serialise commits of one key (the keeper's git lock); takes no lock itself.
bool worktreeCommit(const std::string& key, const std::string& folder, const std::string& who,
                    const std::string& subject);

}  // namespace corvane
