// The ".plim" metadata folder and versioned reads, the same on every store a place serves.
//
// A plimStore wraps one store and changes only what is named here:
//   - a ".plim" folder at any depth always has four entries, the metadata names (members,
//     domains, branch, here), even when nothing of them is on disk;
//   - "<any>/.plim/branch" reads as the current branch plus a line feed, and writing a branch
//     name to it switches the working copy to that branch;
//   - a path followed by "@" and a ref reads the file as it was at that ref: "@head" (the
//     wrapped store's committed state), "@<40 hex digits>" (a blob id, or a commit id), "@log"
//     (the file's history as JSON) or any other git revision.
// Everything else is the wrapped store's, errors included.
//
// Refs from a path never reach git as options: a ref beginning with "-" is not found, and every
// revision given to git follows "--end-of-options". Branch names written to ".plim/branch" must
// be a valid name part and a valid git branch name, else errNoSuchPath.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace corvane {

// The entries that every ".plim" folder has, in listing order.
inline constexpr std::array<std::string_view, 4> kPlimNames = {"members", "domains", "branch",
                                                               "here"};
bool isPlimName(std::string_view name);

struct PlimCut {
  std::string before;  // the folder holding the ".plim" folder; "" at the root
  std::string after;   // the path inside the ".plim" folder
};

// ".plim/x" gives ("", "x"); "a/b/.plim/x/y" gives ("a/b", "x/y") at the first "/.plim/".
// Paths without a ".plim" folder, and ".plim" alone, give nothing.
std::optional<PlimCut> cutPlim(std::string_view path);

class plimStore : public store {
 public:
  // Wraps a store that this one owns.
  explicit plimStore(std::unique_ptr<store> inner);
  // Wraps a store owned by the caller, which must outlive this one.
  explicit plimStore(store& inner) : inner_(&inner) {}

  // The wrapped store.
  store& inner() { return *inner_; }

  Status drop(const std::string& path) override { return inner_->drop(path); }
  Result<std::string> git(const std::vector<std::string>& args) override {
    return inner_->git(args);
  }
  Status head(const std::string& branch) override { return inner_->head(branch); }
  // True for a metadata name inside any ".plim" folder; otherwise the wrapped store's answer.
  bool isFile(const std::string& path) override;
  // The wrapped listing; for ".plim" itself the missing metadata names are added as empty
  // file rows, and the listing is there even when the wrapped store has no such folder.
  std::optional<std::vector<treeEntry>> list(const std::string& path) override;
  std::optional<std::vector<treeEntry>> kinds(const std::string& path) override;
  std::optional<treeEntry> entry(const std::string& path) override;
  Status mkdir(const std::string& path) override { return inner_->mkdir(path); }
  // Writing "<any>/.plim/branch" switches branches: the first 256 bytes, trimmed, name the
  // branch, and the wrapped store's head switches to it (errNoSuchPath for a name that is not
  // a valid branch name). Every other path is the wrapped store's put.
  Status put(const std::string& path, Reader& data) override;
  // The wrapped store's file; failing that, a version read when the path ends in "@" and a
  // ref, or the branch for "<any>/.plim/branch".
  std::optional<std::string> read(const std::string& path) override;
  std::string ref() override { return inner_->ref(); }
  int64_t room() override { return inner_->room(); }
  corvane::self self(const std::string& path) override { return inner_->self(path); }
  Status shift(const std::string& from, const std::string& to) override {
    return inner_->shift(from, to);
  }

 private:
  std::optional<std::string> readVersion(const std::string& file, const std::string& ref);
  std::optional<std::string> gitText(const std::vector<std::string>& args);

  std::unique_ptr<store> owned_;
  store* inner_;
};

}  // namespace corvane
