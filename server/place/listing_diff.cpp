#include "place/listing_diff.h"

#include <string_view>
#include <thread>

namespace corvane {
namespace {

bool under(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
         path[folder.size()] == '/';
}

// Lines of git output, split at line feeds (git quotes any line feed inside a path).
template <typename F>
void eachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::optional<diffSummary> treeDiff::at(const std::string& path) const {
  if (fresh.count(path)) return diffSummary{true, std::nullopt, 0};
  int64_t added = 0, deleted = 0;
  bool matched = false, binary = false;
  // Keys at or under `path` sort from `path` on; keys such as "path-x" sort between them and
  // are passed over.
  for (auto it = stats.lower_bound(path); it != stats.end(); ++it) {
    const std::string& p = it->first;
    if (p.compare(0, path.size(), path) != 0) break;
    if (p != path && !under(p, path)) continue;
    matched = true;
    if (!it->second.add || !it->second.del) binary = true;
    added += it->second.add.value_or(0);
    deleted += it->second.del.value_or(0);
  }
  if (matched && binary) return diffSummary{false, std::nullopt, deleted};
  if (matched && (added != 0 || deleted != 0)) return diffSummary{false, added, deleted};
  for (auto it = fresh.lower_bound(path); it != fresh.end(); ++it) {
    if (it->compare(0, path.size(), path) != 0) break;
    if (under(*it, path)) return diffSummary{true, std::nullopt, 0};
  }
  return std::nullopt;
}

std::optional<treeDiff> diffOf(store& s) {
  std::string ref = s.ref();
  if (ref.empty()) return std::nullopt;
  GitRunner run = [&s](const Args& args) { return s.git(args); };
  if (noWorktree(run, ref).noWorktree) return std::nullopt;

  treeDiff d;
  // Listings must not hold the index lock that a concurrent commit needs, hence no optional
  // locks. The revision is marked as one and "--" ends it, so a file that happens to be called
  // "HEAD" (or "-x") is never taken for the revision or an option. Both commands walk the whole
  // working tree, so they run side by side: a listing or an event waits for one walk, not two.
  Result<std::string> numstat = std::string();
  std::jthread counts([&] {
    numstat = s.git({"--no-optional-locks", "diff", "--numstat", "--end-of-options", "HEAD", "--"});
  });
  auto status = s.git({"--no-optional-locks", "status", "--porcelain"});
  counts.join();
  if (status) {
    eachLine(*status, [&](std::string_view line) {
      if (line.substr(0, 3) != "?? ") return;
      std::string p = gitUnquote(line.substr(3));
      if (!p.empty() && p.back() == '/') p.pop_back();
      if (!p.empty()) d.fresh.insert(std::move(p));
    });
  }
  if (numstat) {
    for (auto& [p, counts] : parseNumstat(*numstat)) d.stats[gitUnquote(p)] = counts;
  }
  if (d.fresh.empty() && d.stats.empty()) return std::nullopt;
  return d;
}

std::optional<diffSummary> diffAt(const std::optional<treeDiff>& diff, const std::string& path) {
  if (!diff) return std::nullopt;
  return diff->at(path);
}

}  // namespace corvane
