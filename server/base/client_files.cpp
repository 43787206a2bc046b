/*
 * Serves the client files either from a compiled-in table or from a folder on disk, both behind
 * the ClientFiles interface of read, stat and walk. Callers reach whichever instance is current
 * through client(), and setClient swaps it; until then it is an empty embedded set. The embedded
 * set indexes its paths up front and derives every parent folder from them. The disk set checks
 * each path with plainPath before touching the file system, and it reads only regular files.
 */
#include "base/client_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/strings.h"

namespace corvane {

namespace {

// Only plain relative paths name client files: no empty, "." or ".." segment.
bool plainPath(std::string_view p) {
  // For example "a/b" passes, "a//b" fails on its empty segment and "a/../b" fails on "..". The
  // NUL check matters because the path becomes a C string, which would end early at the NUL.
  if (p.empty() || p.front() == '/' || p.back() == '/') return false;
  for (const auto& seg : split(p, '/'))
    if (seg.empty() || seg == "." || seg == "..") return false;
  return p.find('\0') == std::string_view::npos;
}

class Embedded : public ClientFiles {
 public:
  // The map holds views into the table's bytes, not copies, so the table must outlive this object.
  // For "css/app/x.css" the loop adds "css" and "css/app" as folders.
  Embedded(const EmbeddedFile* files, size_t count) {
    for (size_t i = 0; i < count; i++) {
      std::string path = files[i].path;
      files_[path] = std::string_view(reinterpret_cast<const char*>(files[i].data), files[i].size);
      for (size_t k = path.find('/'); k != std::string::npos; k = path.find('/', k + 1))
        dirs_.insert(path.substr(0, k));
    }
  }

  Result<std::string> read(std::string_view path) const override {
    // No plainPath check here: the lookup is exact, so only paths listed in the table can match.
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return noSuchPath();
    return std::string(it->second);
  }

  std::optional<ClientFileInfo> stat(std::string_view path) const override {
    std::string p(path);
    // Files are looked up before folders; the embedded set has no times, so the mtime is 0.
    if (auto it = files_.find(p); it != files_.end())
      return ClientFileInfo{false, int64_t(it->second.size()), 0};
    if (dirs_.count(p)) return ClientFileInfo{true, 0, 0};
    return std::nullopt;
  }

  void walk(
      const std::function<void(const std::string&, const ClientFileInfo&)>& f) const override {
    // Folders sort before their children because a prefix sorts first.
    std::map<std::string, ClientFileInfo> all;
    // Files are assigned after folders, so a path that is both ends up reported as a file.
    for (const auto& d : dirs_) all[d] = ClientFileInfo{true, 0, 0};
    for (const auto& [p, data] : files_) all[p] = ClientFileInfo{false, int64_t(data.size()), 0};
    for (const auto& [p, info] : all) f(p, info);
  }

 private:
  std::map<std::string, std::string_view> files_;
  std::set<std::string> dirs_;
};

class OnDisk : public ClientFiles {
 public:
  explicit OnDisk(std::string root) : root_(std::move(root)) {}

  Result<std::string> read(std::string_view path) const override {
    // Going through openFile applies the same path rule and regular-file check as every other
    // read.
    int fd = openFile(path);
    if (fd < 0) return noSuchPath();
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        // A read error counts as a missing file; a zero-byte read is end of file and returns what
        // was gathered.
        if (n < 0) return noSuchPath();
        return out;
      }
      out.append(buf, size_t(n));
    }
  }

  std::optional<ClientFileInfo> stat(std::string_view path) const override {
    // ::stat follows symbolic links, so a link reports its target's kind and size.
    if (!plainPath(path)) return std::nullopt;
    struct stat st;
    if (::stat((root_ + "/" + std::string(path)).c_str(), &st) != 0) return std::nullopt;
    return infoOf(st);
  }

  void walk(
      const std::function<void(const std::string&, const ClientFileInfo&)>& f) const override {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(root_, ec), end;
    // The walk stops at the first iteration error, and it skips any entry whose stat fails.
    // Entries come in directory order, not sorted as in the embedded set. generic_string gives '/'
    // separators.
    for (; !ec && it != end; it.increment(ec)) {
      struct stat st;
      if (::stat(it->path().c_str(), &st) != 0) continue;
      f(fs::relative(it->path(), root_, ec).generic_string(), infoOf(st));
    }
  }

  int openFile(std::string_view path) const override {
    if (!plainPath(path)) return -1;
    int fd = ::open((root_ + "/" + std::string(path)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Folders, devices and other non-regular files are refused, so read never streams them.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

 private:
  static ClientFileInfo infoOf(const struct stat& st) {
    // Folders report size 0. The mtime is in nanoseconds; for example 1 s and 5 ns give
    // 1000000005.
    return ClientFileInfo{S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size),
                          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  std::string root_;
};

std::shared_ptr<ClientFiles>& current() {
  // The static is created on first use, and it starts as an embedded set with no files.
  static std::shared_ptr<ClientFiles> files = embeddedClientFiles(nullptr, 0);
  return files;
}

}  // namespace

std::shared_ptr<ClientFiles> embeddedClientFiles(const EmbeddedFile* files, size_t count) {
  return std::make_shared<Embedded>(files, count);
}

std::shared_ptr<ClientFiles> diskClientFiles(std::string root) {
  return std::make_shared<OnDisk>(std::move(root));
}

// The reference is valid only while that instance stays current or is held elsewhere; a later
// setClient may free it.
const ClientFiles& client() { return *current(); }
void setClient(std::shared_ptr<ClientFiles> files) { current() = std::move(files); }

}  // namespace corvane
