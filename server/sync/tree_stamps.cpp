/*
 * Builds the stamp map of a working copy from git's file list plus the git directory's ref files.
 * The keeper compares two such maps with stampDiff, which sends ".git/" paths into refsMoved and
 * everything else into changed. refreshIndex is separate: it only runs a status when the index
 * looks idle and settled.
 */
#include "sync/tree_stamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "git/git.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

stamp stampOf(const struct stat& st) {
  // Packs the time into one integer, for example 1 s and 500 ns give 1000000500; two stamps are
  // equal only when both time and size match.
  return stamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<int64_t>(st.st_size)};
}

void addFile(Stamps& out, const std::string& key, const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[key] = stampOf(st);
}

// Every file below the git directory's "refs", recursively, keyed ".git/refs/...".
void addRefs(Stamps& out, const fs::path& home) {
  std::error_code ec;
  fs::path refs = home / "refs";
  // The error_code form never throws: a missing refs directory sets ec and the loop does not run,
  // and a later error stops the walk while keeping the refs already added.
  fs::recursive_directory_iterator it(refs, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    addFile(out, ".git/refs/" + it->path().lexically_relative(refs).generic_string(), it->path());
  }
}

}  // namespace

TreeStamps treeStamps(const std::string& folder) {
  TreeStamps r;
  auto listed =
      gitEnv({}, {"-C", folder, "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
  if (!listed) return r;
  // Opening the folder once lets fstatat resolve each relative name against it, with no path
  // joining needed.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return r;
  std::string_view all = *listed;
  while (!all.empty()) {
    size_t end = all.find('\0');
    std::string name(all.substr(0, end));
    // A trailing NUL leaves an empty view and ends the loop; consecutive NULs give empty names,
    // which are skipped.
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    if (name.empty()) continue;
    struct stat st;
    // Files git still lists but that are gone from disk are left out.
    if (::fstatat(dir, name.c_str(), &st, 0) == 0) r.stamps[name] = stampOf(st);
  }
  ::close(dir);
  std::string gitDir = gitDirOf(folder);
  std::string home = gitHome(folder);
  if (!gitDir.empty()) addFile(r.stamps, ".git/HEAD", fs::path(gitDir) / "HEAD");
  if (!home.empty()) {
    addFile(r.stamps, ".git/packed-refs", fs::path(home) / "packed-refs");
    addRefs(r.stamps, home);
  }
  // ok depends only on the listing; a missing HEAD, packed-refs or refs directory just leaves
  // those entries out.
  r.ok = true;
  return r;
}

bool refreshIndex(const std::string& folder, std::chrono::seconds settle) {
  std::string gitDir = gitDirOf(folder);
  if (gitDir.empty()) return true;
  std::error_code ec;
  if (fs::exists(gitDir + "/index.lock", ec)) return false;
  auto written = fs::last_write_time(gitDir + "/index", ec);
  // If the index cannot be read, ec is set and the age check is skipped. For example, with settle
  // at 2 s an index written 1.5 s ago returns false.
  if (!ec && fs::file_time_type::clock::now() - written < settle) return false;
  (void)gitEnv({}, {"-C", folder, "status", "--porcelain", "--untracked-files=no"});
  return true;
}

StampDiff stampDiff(const Stamps& before, const Stamps& after) {
  StampDiff d;
  auto note = [&d](const std::string& path) {
    // A prefix test on ".git/", so ".gitignore" is not a ref and still lands in changed.
    if (path.compare(0, 5, ".git/") == 0) {
      d.refsMoved = true;
    } else {
      d.changed.push_back(path);
    }
  };
  for (const auto& [path, st] : after) {
    auto it = before.find(path);
    if (it == before.end() || !(it->second == st)) note(path);
  }
  // This loop only adds paths missing from after, which the first loop never saw, so each path is
  // noted once.
  for (const auto& [path, st] : before) {
    if (!after.count(path)) note(path);
  }
  return d;
}

}  // namespace corvane
