#include "base/write_atomic.h"

#include <cerrno>
#include <filesystem>

#include "base/random.h"
#include "base/strings.h"

namespace corvane {

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one path walk
constexpr mode_t kPermBits = 07777;

tl::unexpected<Error> couldNotKeep(const Error& cause) {
  return tl::unexpected<Error>(Error{Errc::kCouldNotKeep, "could not keep", cause.sysErr});
}

// The folder part of a relative path ("" for a top-level name), trailing slashes ignored.
std::string parentOf(std::string_view rel) {
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  size_t slash = rel.find_last_of('/');
  return slash == std::string_view::npos ? "" : std::string(rel.substr(0, slash));
}

// Where the bytes finally go: the open folder, the name in it, and the mode the file ends with.
struct Target {
  FileHandle dir;
  std::string name;
  mode_t mode;
};

// Follows a chain of symbolic links at the end of rel, each resolved beneath the root, so a
// write through a link replaces the file it names instead of the link. A relative link text
// is taken from the folder that holds the link, as the kernel does when it follows one.
Result<Target> findTarget(const ConfinedDir& root, std::string_view rel, mode_t newMode) {
  std::string at(rel);
  for (int hops = 0;; hops++) {
    std::string parent = parentOf(at);
    (void)root.makeDirs(parent);  // a failure shows up when the folder is opened
    auto p = root.openParent(at, O_RDONLY);
    if (!p) return tl::unexpected(p.error());
    auto& [dir, name] = *p;
    auto st = os::statAt(dir.fd(), name, AT_SYMLINK_NOFOLLOW);
    if (!st) {
      if (st.error().sysErr != ENOENT) return tl::unexpected(st.error());
      return Target{std::move(dir), std::move(name), newMode};
    }
    if (!S_ISLNK(st->st_mode)) {
      mode_t mode = S_ISREG(st->st_mode) ? (st->st_mode & kPermBits) : newMode;
      return Target{std::move(dir), std::move(name), mode};
    }
    if (hops == kMaxLinkHops) return tl::unexpected(errnoError("open " + at, ELOOP));
    auto text = os::readLinkAt(dir.fd(), name);
    if (!text) return tl::unexpected(text.error());
    // An absolute link cannot be followed beneath the root; treat it like any other escape.
    if (text->empty() || text->front() == '/')
      return tl::unexpected(errnoError("open " + at, EXDEV));
    at = parent.empty() ? *text : parent + "/" + *text;
  }
}

// Copies the whole stream into the file.
Status copyInto(Reader& in, const FileHandle& f) {
  char buf[64 * 1024];
  for (;;) {
    auto n = in.read(buf, sizeof buf);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) return {};
    if (auto s = f.writeAll(std::string_view(buf, *n)); !s) return s;
  }
}

}  // namespace

Status writeAtomicIn(const ConfinedDir& root, std::string_view rel, Reader& in, mode_t newMode) {
  auto target = findTarget(root, rel, newMode);
  if (!target) return tl::unexpected(target.error());
  const int dirFd = target->dir.fd();

  std::string tmp;
  FileHandle file;
  for (int tries = 0;; tries++) {
    tmp = ".plim-put-" + hexOf(randomBytes(4));
    // Private while it is being written; the final mode is set once the bytes are in.
    auto f = os::openAt(dirFd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (f) {
      file = std::move(*f);
      break;
    }
    if (f.error().sysErr != EEXIST || tries == 8) return tl::unexpected(f.error());
  }

  // Every step up to the rename must succeed, or the target keeps its old content: a write
  // that the disk refused must never be reported as kept.
  Status s = copyInto(in, file);
  if (s) s = file.sync();
  if (s) s = file.chmod(target->mode);
  if (s) s = file.close();
  if (s) s = os::renameAt(dirFd, tmp, dirFd, target->name);
  if (!s) {
    file = FileHandle();
    (void)os::unlinkAt(dirFd, tmp, 0);
    return couldNotKeep(s.error());
  }
  // Make the rename itself durable. File systems that cannot sync a folder say EINVAL.
  if (auto d = target->dir.sync(); !d && d.error().sysErr != EINVAL && d.error().sysErr != EROFS)
    return couldNotKeep(d.error());
  return {};
}

Status writeAtomic(const std::string& dest, Reader& in, mode_t mode) {
  std::string target = dest;
  // Follow links in the whole path (a final link included) so the file they name is replaced.
  std::error_code ec;
  auto real = std::filesystem::canonical(dest, ec);
  if (!ec) target = real.string();
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  (void)makeDirs(folder);  // a failure shows up when the folder is opened
  auto root = ConfinedDir::open(folder);
  if (!root) return tl::unexpected(root.error());
  return writeAtomicIn(*root, name, in, mode);
}

}  // namespace corvane
