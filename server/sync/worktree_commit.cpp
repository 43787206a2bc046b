#include "sync/worktree_commit.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "base/settings.h"
#include "git/git.h"
#include "live/events.h"
#include "sync/sync_hooks.h"

namespace corvane {
namespace {

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The fields of git's "-z" output. Names come raw this way: quoted or escaped names would
// otherwise reach subjects and events in git's C-style quoting.
std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    size_t end = s.find('\0');
    out.emplace_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::string subjectLine(std::string_view text) {
  std::string_view line = trimmed(text.substr(0, text.find('\n')));
  size_t cut = 0;
  for (int chars = 0; cut < line.size() && chars < 72; ++chars) {
    ++cut;  // past the lead byte, then past its continuation bytes
    while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
  }
  return std::string(line.substr(0, cut));
}

std::string sealSubject(const std::string& folder) {
  auto out = gitEnv({}, {"-C", folder, "diff", "--cached", "--name-status", "-z"});
  if (!out) return "";
  int edits = 0, removals = 0;
  std::string edited, removed;
  auto f = fields(*out);
  for (size_t i = 0; i + 1 < f.size();) {
    // A status, then its path; a rename or copy carries two paths and counts under the new one.
    const std::string& status = f[i];
    bool two = !status.empty() && (status[0] == 'R' || status[0] == 'C');
    if (status.empty() || i + (two ? 2 : 1) >= f.size()) break;
    const std::string& path = f[i + (two ? 2 : 1)];
    i += two ? 3 : 2;
    if (status == "D") {
      ++removals;
      removed = path;
    } else {
      ++edits;
      edited = path;
    }
  }
  if (edits == 0 && removals == 0) return "";
  if (edits == 0) {
    return removals == 1 ? "Remove " + removed : "Remove " + std::to_string(removals) + " files";
  }
  int n = edits + removals;
  return n == 1 ? "Edit " + edited : "Edit " + std::to_string(n) + " files";
}

bool worktreeCommit(const std::string& key, const std::string& folder, const std::string& who,
                    const std::string& subject) {
  // A failed staging is a failed save: the change that could not be staged is still unsaved.
  if (!gitAtEnv({}, folder, {"add", "-A"}).second) return false;
  if (!hasStaged(folder)) return true;
  // Everything tracked was removed: keep the removals staged, make no empty-tree commit.
  auto [files, listed] = gitAtEnv({}, folder, {"ls-files"});
  if (!listed) return false;
  if (files.empty()) return true;

  std::string title = subjectLine(subject);
  if (title.empty()) title = sealSubject(folder);
  std::string author = who;
  if (author.empty()) author = syncHooks().storeFor(folder, key)->self("").owner;
  Env env;
  if (!author.empty()) {
    std::string mail = author + "@" + settings::commitDomain();
    env = {"GIT_AUTHOR_NAME=" + author, "GIT_AUTHOR_EMAIL=" + mail, "GIT_COMMITTER_NAME=" + author,
           "GIT_COMMITTER_EMAIL=" + mail};
  }
  if (!gitAtEnv(env, folder, {"commit", "-q", "-m", title}).second) return false;
  gitAtEnv({}, folder, {"-c", "gc.auto=64", "gc", "--auto", "-q"});

  if (syncHooks().repoByID(key)) syncHooks().repoCommitted(key, author);
  emit(key, "push");
  auto shown = gitEnv({}, {"-C", folder, "show", "--name-only", "--format=", "-z", "HEAD"});
  std::vector<std::string> paths;
  if (shown) {
    for (auto& p : fields(*shown)) {
      if (!p.empty()) paths.push_back(std::move(p));
    }
  }
  if (!paths.empty()) {
    auto s = syncHooks().storeFor(folder, key);
    emit(key, "tree", syncHooks().stirPayload(*s, paths));
  }
  return true;
}

}  // namespace corvane
