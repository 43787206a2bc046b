// The store of one place that lives in a local folder, usually a git working copy.
//
// Every operation opens the place folder as a confined directory handle (base/os_files.h) and
// resolves its path beneath it, so ".." that leaves the folder, absolute paths and symbolic
// links leading outside are refused with errNoSuchPath, and nothing outside the folder is ever
// read, written, listed or removed. Paths under ".plim/chats" are the exception in where they
// live, not in how they are confined: they map onto the chats folder inside the repository's
// git directory (store/chat_paths.h) and are confined to that folder.
//
// Writes are atomic (temporary file, fsync, rename; base/write_atomic.h): readers see the old
// or the new content, never a mix, and a failed write leaves the old content and no temporary
// file. After a successful change the keeper is told (attend) or, for chat files, the chats
// (landChat, heardChat), through store/hooks.h; after a failure nobody is told.
//
// A diskStore is a plain value made afresh per request; it holds no open handles between
// calls and no lock. Separate values may work on one folder at once: two writes of one path
// race only at the final rename, and the later one wins.
#pragma once

#include <string>

#include "store/store.h"

namespace corvane {

class diskStore : public store {
 public:
  // `root`: the place folder. `key`: the place key that the keeper, the event log and the
  // chats of the place are registered under.
  diskStore(std::string root, std::string key) : root_(std::move(root)), key_(std::move(key)) {}

  const std::string& root() const { return root_; }
  const std::string& key() const { return key_; }

  // Removes the file, link or folder tree at path (links are removed, never followed).
  // errNoSuchPath when nothing is there, for the root itself, or when refused.
  Status drop(const std::string& path) override;
  // git -C root args...: its standard output, or git's error.
  Result<std::string> git(const std::vector<std::string>& args) override;
  // Checks out the branch (checkout, store/place_git.h), then tells the cloud copy which branch
  // this copy is on (a PUT of ".plim/branch"; its outcome is ignored).
  Status head(const std::string& branch) override;
  // True for an existing entry that is not a folder; a link counts as what it names inside
  // the folder, so a dangling link or one leading outside is no file.
  bool isFile(const std::string& path) override;
  // One row per entry, ".git" left out, sorted by sortRows. A file row has size and id (its
  // change stamp). A symbolic link shows as what it names when that lies inside the folder;
  // a link leading outside or nowhere is left out, like any entry that cannot be described.
  std::optional<std::vector<treeEntry>> list(const std::string& path) override;
  // list() without describing files and folders: their rows carry name and dir only.
  std::optional<std::vector<treeEntry>> kinds(const std::string& path) override;
  // The row of one entry, described as list() describes it (".git" and what list() leaves
  // out give nothing).
  std::optional<treeEntry> entry(const std::string& path) override;
  // Creates the folder and its parents (0755); the place folder itself first if missing.
  Status mkdir(const std::string& path) override;
  // Atomic write (parents created; an existing file keeps its permission bits, new ones get
  // 0644; a link inside the folder is written through to its target). A chat's "chat.json"
  // goes to the chats' merge instead; other chat files land the chat after the write.
  // Errors: errNoSuchPath when the target is refused or unreachable; kCouldNotKeep when the
  // bytes could not be made to last (stream, write, fsync, close or rename failure).
  Status put(const std::string& path, Reader& data) override;
  std::optional<std::string> read(const std::string& path) override;
  std::string ref() override { return "HEAD"; }
  int64_t room() override { return -1; }
  // Owner, name, branch, branches, id, role and upstream of the working copy; never fails.
  corvane::self self(const std::string& path) override;
  // Renames within one root: both chat paths or both ordinary paths, else errNoSuchPath. A
  // folder cannot move into itself. The destination's parents are created.
  Status shift(const std::string& from, const std::string& to) override;

 private:
  std::string root_;
  std::string key_;
};

}  // namespace corvane
