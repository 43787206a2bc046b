/*
 * Reads a repository's git directory, configuration and current branch straight from the files git
 * keeps, without starting git. gitDirOf follows a ".git" file's gitdir pointer and gitHome follows
 * the commondir file from there. gitConf reads config from the common directory and gitHead reads
 * HEAD from the git directory. Paths found inside files are joined onto the folder that holds them
 * by joinOnto. Every read goes through readSmallFile, so a missing or unreadable file gives the
 * fallback value.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/strings.h"
#include "git/git.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The whole content of a regular file, or nothing when it cannot be read (a folder included).
std::optional<std::string> readSmallFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // Only a hard read error fails; an empty file yields an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// `rel` taken as is when absolute, else joined onto `base`, with "." and ".." folded away as
// text (the paths git writes into these files are of that kind).
std::string joinOnto(const std::string& base, std::string_view rel) {
  fs::path p(rel);
  if (!p.is_absolute()) p = fs::path(base) / p;
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Turns a header line into the name gitConf compares. Brackets are stripped from both ends and
// inner blanks collapse, so [remote    "corvane"] becomes remote "corvane".
std::string sectionOf(std::string_view line) {
  while (!line.empty() && (line.front() == '[' || line.front() == ']')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '[' || line.back() == ']')) line.remove_suffix(1);
  return join(fields(line), " ");
}

}  // namespace

std::string gitDirOf(const std::string& folder) {
  std::string dotGit = joinOnto(folder, ".git");
  auto content = readSmallFile(dotGit);
  // A .git folder, or no .git at all, still names folder/.git.
  if (!content) return dotGit;
  std::string_view text = trim(*content);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (text.substr(0, kPrefix.size()) != kPrefix) return dotGit;
  // A relative gitdir is taken onto the worktree folder, e.g. "../main/.git/worktrees/x".
  return joinOnto(folder, text.substr(kPrefix.size()));
}

std::string gitHome(const std::string& folder) {
  std::string dir = gitDirOf(folder);
  auto common = readSmallFile(fs::path(dir) / "commondir");
  if (!common) return dir;
  // commondir is relative to the git directory itself, not to the working folder.
  return joinOnto(dir, trim(*common));
}

std::string gitConf(const std::string& folder, const std::string& section, const std::string& key) {
  auto content = readSmallFile(fs::path(gitHome(folder)) / "config");
  if (!content) return "";
  std::string current;
  for (const auto& raw : split(*content, '\n')) {
    std::string_view line = trim(raw);
    if (!line.empty() && line.front() == '[') {
      current = sectionOf(line);
      continue;
    }
    size_t eq = line.find('=');
    // Lines before any header see an empty current section, so they match only an empty section
    // name.
    if (eq == std::string_view::npos || current != section) continue;
    if (trim(line.substr(0, eq)) == key) return std::string(trim(line.substr(eq + 1)));
  }
  return "";
}

std::string gitHead(const std::string& folder) {
  auto content = readSmallFile(fs::path(gitDirOf(folder)) / "HEAD");
  if (!content) return "";
  std::string_view head = trim(*content);
  constexpr std::string_view kBranch = "ref: refs/heads/";
  // Any other HEAD content, such as a bare commit id, counts as detached.
  if (head.substr(0, kBranch.size()) == kBranch) return std::string(head.substr(kBranch.size()));
  return "HEAD";
}

}  // namespace corvane
