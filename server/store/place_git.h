// What a working copy's git configuration says about the place in it: its address, the
// user's role, its branches, its upstream, and switching branches. Each runs the machine's git
// (git/git.h) in the folder; a failed git command leaves the answer empty, never throws.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "store/tree_entry.h"

namespace corvane {

struct PlaceAddress {
  std::string owner;  // "" when the folder belongs to no account
  std::string name;
};

// The owner and name of the place in `folder`: from its "corvane" remote when that points at
// the cloud service (settings::cloudBase() + "/owner/name[.git]"; the name may hold "/");
// otherwise the folder's base name, owned by the account folder that holds it, if any.
PlaceAddress addressAt(const std::string& folder);

// The user's role in the account folder that holds `folder`, or "own" when none does.
std::string roleOnDisk(const std::string& folder);

// The branches of the place as rows (name = branch, key = "owner/name@branch"): the cloud
// copy's default branch first, then local branches, then remote-only ones, each once, in git's
// reference order; names that are not valid name parts are left out. Empty without an owner.
std::vector<treeEntry> localBranches(const std::string& folder, const std::string& owner,
                                     const std::string& name);

// The URL of the remote that the current branch tracks ("origin" when it tracks none); "" when
// git cannot tell.
std::string upstreamURL(const std::string& folder);

// Switches the working copy to `branch`: the local branch when there is one, else a new one
// tracking "corvane/<branch>". Fails with the error of resolving the folder, or errNoSuchPath
// when git refuses (or for a branch name git would take as an option).
Status checkout(const std::string& folder, const std::string& branch);

}  // namespace corvane
