/*
 * Works out a working copy's place address, role and branches by running git in the folder and
 * parsing its output. When git gives no answer, it falls back to the account hooks. checkout
 * resolves the folder's real path, then switches to an existing local branch or creates one
 * tracking the cloud's. gitOut turns any git failure into "", so callers read empty output as no
 * answer.
 */
#include "store/place_git.h"

#include <stdlib.h>

#include <cerrno>
#include <set>

#include "base/settings.h"
#include "base/strings.h"
#include "git/git.h"
#include "repo/ids.h"
#include "store/hooks.h"

namespace corvane {

namespace {

// Trailing slashes are dropped, except for a lone "/", so "/a/notes/" gives "notes".
std::string baseName(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  size_t slash = folder.find_last_of('/');
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

// Output of git in the folder, "" when it fails.
std::string gitOut(const std::string& folder, const std::vector<std::string>& args) {
  auto [out, ok] = gitAtEnv({}, folder, args);
  return ok ? out : "";
}

}  // namespace

PlaceAddress addressAt(const std::string& folder) {
  std::string url = gitOut(folder, {"remote", "get-url", "corvane"});
  // Removing ".git" first makes ".../ann/notes.git" and ".../ann/notes" give the same address.
  if (url.ends_with(".git")) url.resize(url.size() - 4);
  const std::string prefix = settings::cloudBase() + "/";
  if (url.starts_with(prefix)) {
    std::string rest = url.substr(prefix.size());
    size_t slash = rest.find('/');
    // Both the owner and the name must be non-empty: "ann/" falls back to the folder. The name
    // keeps later slashes, so "ann/deep/er" gives the name "deep/er".
    if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size())
      return PlaceAddress{rest.substr(0, slash), rest.substr(slash + 1)};
  }
  return PlaceAddress{storeHooks().houseHolding(folder).value_or(""), baseName(folder)};
}

std::string roleOnDisk(const std::string& folder) {
  // A role of "" from the hook is kept as it is; only the absence of an answer becomes "own".
  return storeHooks().roleInHouse(folder).value_or("own");
}

std::vector<treeEntry> localBranches(const std::string& folder, const std::string& owner,
                                     const std::string& name) {
  std::vector<treeEntry> rows;
  // Branch keys need an owner, so without one no rows are built and git is not run.
  if (owner.empty()) return rows;
  std::string head = gitOut(folder, {"symbolic-ref", "refs/remotes/corvane/HEAD"});
  std::string refs =
      gitOut(folder, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes/corvane"});
  std::set<std::string> seen;
  // The default-branch reference is joined in front of for-each-ref's output, so the cloud's
  // default branch comes first, then local heads, then remote branches.
  for (std::string word : fields(head + " " + refs)) {
    for (std::string_view prefix : {"refs/heads/", "refs/remotes/corvane/"})
      if (word.starts_with(prefix)) word.erase(0, prefix.size());
    // The remote's "HEAD" entry is skipped, and the seen set keeps only the first occurrence of a
    // branch that exists both locally and remotely.
    if (word == "HEAD" || !validNamePart(word) || !seen.insert(word).second) continue;
    treeEntry row;
    row.name = word;
    row.key = owner + "/" + name + "@" + word;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string upstreamURL(const std::string& folder) {
  std::string upstream = gitSay(folder, {"rev-parse", "--abbrev-ref", "@{u}"});
  // The abbreviated upstream looks like "corvane/main", and the remote is the text before its
  // first slash. When the output is empty, "origin" is used.
  std::string remote = upstream.substr(0, upstream.find('/'));
  if (remote.empty()) remote = "origin";
  return gitSay(folder, {"config", "--get", "remote." + remote + ".url"});
}

Status checkout(const std::string& folder, const std::string& branch) {
  // A missing folder fails here with its errno, before the branch name is checked.
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return tl::unexpected(errnoError("realpath " + folder, errno));
  std::string dir(real);
  ::free(real);
  // The name reaches git's command line: one that starts with "-" would be read as an option.
  if (branch.empty() || branch.front() == '-') return noSuchPath();
  bool local =
      gitAtEnv({}, dir, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).second;
  // The trailing "--" ends the revision arguments, so a branch name is never read as a path.
  bool ok =
      local ? gitAtEnv({}, dir, {"checkout", branch, "--"}).second
            : gitAtEnv({}, dir, {"checkout", "-b", branch, "--track", "corvane/" + branch}).second;
  if (!ok) return noSuchPath();
  return {};
}

}  // namespace corvane
