// The file-system half of the platform layer: owned descriptors, thin wrappers of the system
// calls the server needs, and a directory handle that keeps every path it resolves inside itself.
//
// Every wrapper turns a failed call into an Error (code kIO, sysErr = errno) in one place; the
// message names the call and the path as given. Nothing here throws.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace corvane {

// An open file descriptor, closed when the handle goes. Move-only. Not thread-safe.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Reads at most n bytes; 0 at the end of the file.
  Result<size_t> read(char* buf, size_t n) const;
  // Reads from the current position to the end.
  Result<std::string> readAll() const;
  // Writes all of data (retrying short writes).
  Status writeAll(std::string_view data) const;
  Status sync() const;
  Status chmod(mode_t mode) const;
  Result<struct stat> stat() const;
  // Closes now and reports the outcome: a delayed write error can first show up here, so
  // writers must check it. The handle is invalid afterwards whatever the outcome.
  Status close();

 private:
  int fd_ = -1;
};

// Thin wrappers, relative to a directory descriptor (AT_FDCWD for the working folder). `name`
// is passed to the kernel as it is: these do not confine anything by themselves.
namespace os {
Result<FileHandle> openAt(int dirFd, const std::string& name, int flags, mode_t mode = 0);
Status mkdirAt(int dirFd, const std::string& name, mode_t mode);
Status renameAt(int fromDir, const std::string& from, int toDir, const std::string& to);
Status unlinkAt(int dirFd, const std::string& name, int flags);
// fstatat; pass AT_SYMLINK_NOFOLLOW to describe a symbolic link itself.
Result<struct stat> statAt(int dirFd, const std::string& name, int flags);
Result<std::string> readLinkAt(int dirFd, const std::string& name);
// The names in an open folder, without "." and "..", in directory order. `dirFd` stays open
// and owned by the caller.
Result<std::vector<std::string>> namesIn(int dirFd);
// The same with the kind the folder records for each name (dirent's d_type: DT_REG, DT_DIR,
// DT_LNK, ..., or DT_UNKNOWN where the file system does not record it).
Result<std::vector<std::pair<std::string, unsigned char>>> kindsIn(int dirFd);
}  // namespace os

// Creates the folder at `path` and its missing parents with `mode`. An existing folder is
// success; an existing non-folder is an error (ENOTDIR / EEXIST).
Status makeDirs(const std::string& path, mode_t mode = 0755);

// One entry of a folder listing with the details of the entry itself (a symbolic link is
// described as a link, not as its target).
struct DirEntry {
  std::string name;
  struct stat st;
};

// A folder opened as the root of a confined tree. Every path given to its methods is relative
// to the root and is resolved by the kernel with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, so
// ".." that would leave the root, absolute paths, absolute symbolic links and relative links
// that lead outside are all refused (EXDEV), while links that stay inside work as usual. The
// empty path and "." name the root. Move-only; the descriptor closes with the object. Methods
// are const and may be called from several threads at once.
class ConfinedDir {
 public:
  // Opens the folder at `path` (the path itself is followed freely: it is the trusted root).
  static Result<ConfinedDir> open(const std::string& path);
  // Creates the folder and its missing parents (mode), then opens it.
  static Result<ConfinedDir> create(const std::string& path, mode_t mode = 0755);

  int fd() const { return dir_.fd(); }
  const std::string& path() const { return path_; }

  // Opens rel inside the root. `flags` are open(2) flags (O_CLOEXEC is added); with O_CREAT,
  // `mode` is the new file's mode. Add O_NOFOLLOW to refuse a final symbolic link.
  Result<FileHandle> openFile(std::string_view rel, int flags, mode_t mode = 0) const;
  // Details of rel. follow=true describes the target of a final symbolic link (resolved inside
  // the root; a link to outside or a dangling one fails), follow=false the link itself.
  Result<struct stat> stat(std::string_view rel, bool follow) const;
  // Opens the folder that holds rel and returns it with rel's last name. Refuses (EINVAL) a
  // rel whose last segment is empty, "." or "..", since that would name the root or a folder
  // above the one that holds it. `flags`: O_PATH for *at calls, O_RDONLY to fsync it too.
  Result<std::pair<FileHandle, std::string>> openParent(std::string_view rel,
                                                        int flags = O_PATH) const;
  // Creates the folder rel and its missing parents (mode). An existing folder is success.
  Status makeDirs(std::string_view rel, mode_t mode = 0755) const;
  // The entries of the folder rel, in directory order; entries that vanish or cannot be
  // described while listing are left out. With `describe` false, files and folders whose
  // kind the folder itself records carry only the type bits of st_mode (the rest of `st` is
  // zero): one stat per entry saved where only names and kinds matter. Other entries
  // (links, devices, kinds not recorded) are described in full either way.
  Result<std::vector<DirEntry>> list(std::string_view rel, bool describe = true) const;
  // rename(2) of one path to another, both inside the root. Fails when the destination's
  // folder does not exist.
  Status rename(std::string_view from, std::string_view to) const;
  // Removes rel and, for a folder, everything under it. Symbolic links are removed themselves,
  // never followed, so nothing outside the tree is touched. ENOENT when nothing is there.
  Status removeAll(std::string_view rel) const;

 private:
  ConfinedDir(FileHandle dir, std::string path) : dir_(std::move(dir)), path_(std::move(path)) {}

  FileHandle dir_;
  std::string path_;
};

}  // namespace corvane
