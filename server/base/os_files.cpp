/*
 * Turns the Linux file calls the server uses into Result-returning wrappers, with every failure
 * going through sysFail. FileHandle owns one descriptor and closes it on destruction or
 * move-assignment; the os wrappers hand names to the kernel unchanged. ConfinedDir keeps an O_PATH
 * descriptor of its root and resolves the paths it is given through openFile, whose openat2 call
 * keeps resolution beneath that root. openParent, makeDirs, rename and removeAll resolve only
 * folders that way, then act on one final name with the *at calls.
 */
#include "base/os_files.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace corvane {

namespace {

// The one place where errno becomes an Error.
tl::unexpected<Error> sysFail(std::string_view call, std::string_view path, int err = errno) {
  // err defaults to errno read at the call site, before this string building can change it; a
  // non-empty path is added after a space, as in "open a/b".
  std::string what(call);
  if (!path.empty()) {
    what += ' ';
    what += path;
  }
  return tl::unexpected<Error>(errnoError(what, err));
}

// openat2 is given no empty-path flag, so "" becomes "." to name the root.
std::string relOrDot(std::string_view rel) { return rel.empty() ? "." : std::string(rel); }

// The kernel refuses absolute paths beneath a root; methods that split a path themselves must
// refuse them too instead of reading "/x" as "x".
bool absolute(std::string_view rel) { return !rel.empty() && rel.front() == '/'; }

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1 so its destructor closes nothing.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> FileHandle::read(char* buf, size_t n) const {
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return size_t(k);
    if (errno != EINTR) return sysFail("read", "");
  }
}

Result<std::string> FileHandle::readAll() const {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Status FileHandle::writeAll(std::string_view data) const {
  while (!data.empty()) {
    // write may take only part of the buffer; the loop advances by what it took until everything
    // is written.
    ssize_t k = ::write(fd_, data.data(), data.size());
    if (k < 0) {
      if (errno == EINTR) continue;
      return sysFail("write", "");
    }
    data.remove_prefix(size_t(k));
  }
  return {};
}

Status FileHandle::sync() const {
  if (::fsync(fd_) != 0) return sysFail("fsync", "");
  return {};
}

Status FileHandle::chmod(mode_t mode) const {
  if (::fchmod(fd_, mode) != 0) return sysFail("fchmod", "");
  return {};
}

Result<struct stat> FileHandle::stat() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return sysFail("fstat", "");
  return st;
}

// The descriptor is taken out first, so the destructor never closes it a second time.
Status FileHandle::close() {
  int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close fails (also on EINTR): never retry.
  if (fd >= 0 && ::close(fd) != 0) return sysFail("close", "");
  return {};
}

namespace os {

Result<FileHandle> openAt(int dirFd, const std::string& name, int flags, mode_t mode) {
  for (;;) {
    int fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return FileHandle(fd);
    if (errno != EINTR) return sysFail("open", name);
  }
}

Status mkdirAt(int dirFd, const std::string& name, mode_t mode) {
  if (::mkdirat(dirFd, name.c_str(), mode) != 0) return sysFail("mkdir", name);
  return {};
}

Status renameAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) return sysFail("rename", from);
  return {};
}

Status unlinkAt(int dirFd, const std::string& name, int flags) {
  if (::unlinkat(dirFd, name.c_str(), flags) != 0) return sysFail("remove", name);
  return {};
}

Result<struct stat> statAt(int dirFd, const std::string& name, int flags) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, flags) != 0) return sysFail("stat", name);
  return st;
}

Result<std::string> readLinkAt(int dirFd, const std::string& name) {
  // readlink does not report truncation, so a reply that fills the buffer may be cut: the buffer
  // doubles from 256 and only a shorter reply is accepted, failing with ENAMETOOLONG once it
  // reaches PATH_MAX * 4 while still full.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(dirFd, name.c_str(), buf.data(), buf.size());
    if (n < 0) return sysFail("readlink", name);
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      return buf;
    }
    if (buf.size() >= PATH_MAX * 4) return sysFail("readlink", name, ENAMETOOLONG);
    buf.resize(buf.size() * 2);
  }
}

Result<std::vector<std::pair<std::string, unsigned char>>> kindsIn(int dirFd) {
  // fdopendir takes over the descriptor it is given, so hand it a duplicate.
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysFail("open", ".");
  // The descriptor comes from a fresh open of ".", so it has its own read position and the
  // caller's dirFd is left as it was.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return sysFail("opendir", "", err);
  }
  std::vector<std::pair<std::string, unsigned char>> out;
  for (;;) {
    // readdir returns null both at the end and on error; only a nonzero errno tells them apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    out.emplace_back(n, e->d_type);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return sysFail("readdir", "", err);
  return out;
}

Result<std::vector<std::string>> namesIn(int dirFd) {
  auto kinds = kindsIn(dirFd);
  if (!kinds) return tl::unexpected(kinds.error());
  std::vector<std::string> out;
  out.reserve(kinds->size());
  for (auto& k : *kinds) out.push_back(std::move(k.first));
  return out;
}

}  // namespace os

Status makeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  struct stat st;
  // stat follows links, so a link to a folder counts as an existing folder.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysFail("mkdir", path, ENOTDIR);
  }
  // Example "a/b/c" with nothing there: each level finds nothing and recurses on the part before
  // its last slash, so mkdir runs for "a", then "a/b", then "a/b/c".
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto s = makeDirs(path.substr(0, slash), mode); !s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return sysFail("mkdir", path);
  return {};
}

// --- ConfinedDir ---

Result<ConfinedDir> ConfinedDir::open(const std::string& path) {
  // An O_PATH descriptor is enough as the anchor for openat2 and the *at calls; O_DIRECTORY makes
  // a non-folder fail here.
  auto fd = os::openAt(AT_FDCWD, path, O_PATH | O_DIRECTORY);
  if (!fd) return tl::unexpected(fd.error());
  return ConfinedDir(std::move(*fd), path);
}

Result<ConfinedDir> ConfinedDir::create(const std::string& path, mode_t mode) {
  if (auto s = corvane::makeDirs(path, mode); !s) return tl::unexpected(s.error());
  return open(path);
}

Result<FileHandle> ConfinedDir::openFile(std::string_view rel, int flags, mode_t mode) const {
  std::string p = relOrDot(rel);
  struct open_how how = {};
  how.flags = uint64_t(flags | O_CLOEXEC);
  // The kernel refuses a mode without O_CREAT / O_TMPFILE.
  how.mode = (flags & (O_CREAT | __O_TMPFILE)) ? mode : 0;
  // RESOLVE_BENEATH rejects any step that would leave dir_, and RESOLVE_NO_MAGICLINKS rejects the
  // /proc descriptor links that could jump elsewhere.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EINTR is retried without bound and EAGAIN at most 16 times, after which it is returned as the
  // error.
  for (int tries = 0;; tries++) {
    long fd = ::syscall(SYS_openat2, dir_.fd(), p.c_str(), &how, sizeof how);
    if (fd >= 0) return FileHandle(int(fd));
    // EAGAIN: a rename elsewhere raced with a ".." step; the kernel asks us to try again.
    if (errno == EINTR || (errno == EAGAIN && tries < 16)) continue;
    return sysFail("open", p);
  }
}

Result<struct stat> ConfinedDir::stat(std::string_view rel, bool follow) const {
  // With O_PATH a final link can itself be opened under O_NOFOLLOW, so fstat on the result
  // describes the link rather than its target.
  auto fd = openFile(rel, O_PATH | (follow ? 0 : O_NOFOLLOW));
  if (!fd) return tl::unexpected(fd.error());
  return fd->stat();
}

Result<std::pair<FileHandle, std::string>> ConfinedDir::openParent(std::string_view rel,
                                                                   int flags) const {
  if (absolute(rel)) return sysFail("open", rel, EXDEV);
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  // Trailing slashes are already stripped, so "a/b/" splits into folder "a" and name "b"; a rel
  // without a slash has the root as its folder.
  size_t slash = rel.find_last_of('/');
  std::string_view parent = slash == std::string_view::npos ? "" : rel.substr(0, slash);
  std::string name(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  // This refuses "", "." and "in/.."; removeAll relies on it never to delete the root or a folder
  // above the one it opened.
  if (name.empty() || name == "." || name == "..") return sysFail("open", rel, EINVAL);
  auto fd = openFile(parent, flags | O_DIRECTORY);
  if (!fd) return tl::unexpected(fd.error());
  return std::make_pair(std::move(*fd), std::move(name));
}

Status ConfinedDir::makeDirs(std::string_view rel, mode_t mode) const {
  // Each step creates one name inside a folder that was itself resolved beneath the root, and
  // the next step resolves the longer path beneath the root again, so a link met on the way is
  // only followed when it stays inside.
  if (absolute(rel)) return sysFail("mkdir", rel, EXDEV);
  // Trace for "x/y/z": open "" and make "x", open "x" and make "y", open "x/y" and make "z", then
  // check "x/y/z". A ".." is only appended, so the next open refuses it if it leaves the root.
  std::string sofar;
  size_t i = 0;
  while (i < rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    std::string_view seg = rel.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    std::string next = sofar.empty() ? std::string(seg) : sofar + "/" + std::string(seg);
    if (seg != "..") {
      auto parent = openFile(sofar, O_PATH | O_DIRECTORY);
      if (!parent) return tl::unexpected(parent.error());
      // EEXIST is accepted without checking the kind: a file in the way, as in "a/b/f.txt/sub", is
      // caught when the next open asks for O_DIRECTORY.
      if (::mkdirat(parent->fd(), std::string(seg).c_str(), mode) != 0 && errno != EEXIST)
        return sysFail("mkdir", next);
    }
    sofar = std::move(next);
  }
  // Whatever already stood there must be a folder (or a link to one inside the root).
  auto last = openFile(sofar, O_PATH | O_DIRECTORY);
  if (!last) return tl::unexpected(last.error());
  return {};
}

Result<std::vector<DirEntry>> ConfinedDir::list(std::string_view rel, bool describe) const {
  // O_DIRECTORY makes listing a file fail, as the test for "a/b/f.txt" expects.
  auto folder = openFile(rel, O_RDONLY | O_DIRECTORY);
  if (!folder) return tl::unexpected(folder.error());
  auto kinds = os::kindsIn(folder->fd());
  if (!kinds) return tl::unexpected(kinds.error());
  std::vector<DirEntry> out;
  out.reserve(kinds->size());
  for (auto& [name, type] : *kinds) {
    // Links and DT_UNKNOWN entries never take this shortcut.
    if (!describe && (type == DT_REG || type == DT_DIR)) {
      struct stat st {};
      st.st_mode = type == DT_REG ? S_IFREG : S_IFDIR;
      out.push_back(DirEntry{std::move(name), st});
      continue;
    }
    auto st = os::statAt(folder->fd(), name, AT_SYMLINK_NOFOLLOW);
    if (!st) continue;
    out.push_back(DirEntry{std::move(name), *st});
  }
  return out;
}

Status ConfinedDir::rename(std::string_view from, std::string_view to) const {
  // Both folders are resolved inside the root and renameat then works on single names, so neither
  // side can reach outside.
  auto src = openParent(from);
  if (!src) return tl::unexpected(src.error());
  auto dst = openParent(to);
  if (!dst) return tl::unexpected(dst.error());
  return os::renameAt(src->first.fd(), src->second, dst->first.fd(), dst->second);
}

namespace {

// Empties the open folder `dirFd`, depth first, never following a symbolic link: every step
// is one name inside a folder we hold open, opened with O_NOFOLLOW.
Status clearFolder(int dirFd) {
  auto names = os::namesIn(dirFd);
  if (!names) return tl::unexpected(names.error());
  for (const auto& n : *names) {
    auto st = os::statAt(dirFd, n, AT_SYMLINK_NOFOLLOW);
    if (!st) {
      if (st.error().sysErr == ENOENT) continue;
      return tl::unexpected(st.error());
    }
    if (S_ISDIR(st->st_mode)) {
      // O_NOFOLLOW makes the open fail if the name was swapped for a link after statAt looked at
      // it.
      auto sub = os::openAt(dirFd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (!sub) return tl::unexpected(sub.error());
      if (auto s = clearFolder(sub->fd()); !s) return s;
      if (auto s = os::unlinkAt(dirFd, n, AT_REMOVEDIR); !s) return s;
    } else if (auto s = os::unlinkAt(dirFd, n, 0); !s && s.error().sysErr != ENOENT) {
      return s;
    }
  }
  return {};
}

}  // namespace

Status ConfinedDir::removeAll(std::string_view rel) const {
  auto parent = openParent(rel);
  if (!parent) return tl::unexpected(parent.error());
  auto& [dirFd, name] = *parent;
  // Not following means a link, even one to a folder, is unlinked as a name; a missing name fails
  // here with ENOENT.
  auto st = os::statAt(dirFd.fd(), name, AT_SYMLINK_NOFOLLOW);
  if (!st) return tl::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return os::unlinkAt(dirFd.fd(), name, 0);
  auto sub = os::openAt(dirFd.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!sub) return tl::unexpected(sub.error());
  if (auto s = clearFolder(sub->fd()); !s) return s;
  return os::unlinkAt(dirFd.fd(), name, AT_REMOVEDIR);
}

}  // namespace corvane
