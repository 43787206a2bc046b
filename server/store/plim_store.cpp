#include "store/plim_store.h"

#include "base/strings.h"
#include "git/history.h"
#include "repo/ids.h"
#include "store/at_ref.h"

namespace corvane {
namespace {

// A branch name is at most this long once written to ".plim/branch"; the rest is not read.
constexpr size_t kMaxBranchBytes = 256;

Result<std::string> readUpTo(Reader& in, size_t limit) {
  std::string out(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    auto n = in.read(out.data() + got, limit - got);
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

// The revision and path in git's "REV:PATH" form.
std::string revPath(const std::string& rev, const std::string& file) { return rev + ":" + file; }

}  // namespace

bool isPlimName(std::string_view name) {
  for (auto n : kPlimNames) {
    if (n == name) return true;
  }
  return false;
}

std::optional<PlimCut> cutPlim(std::string_view path) {
  constexpr std::string_view kLead = ".plim/";
  constexpr std::string_view kInner = "/.plim/";
  if (path.substr(0, kLead.size()) == kLead) {
    return PlimCut{"", std::string(path.substr(kLead.size()))};
  }
  size_t at = path.find(kInner);
  if (at == std::string_view::npos) return std::nullopt;
  return PlimCut{std::string(path.substr(0, at)), std::string(path.substr(at + kInner.size()))};
}

plimStore::plimStore(std::unique_ptr<store> inner)
    : owned_(std::move(inner)), inner_(owned_.get()) {}

bool plimStore::isFile(const std::string& path) {
  auto cut = cutPlim(path);
  if (cut && isPlimName(cut->after)) return true;
  return inner_->isFile(path);
}

// Rows inside a ".plim" folder may be made up here, so those come from list(); the rest is the
// wrapped store's, at its own speed.
std::optional<std::vector<treeEntry>> plimStore::kinds(const std::string& path) {
  return path == ".plim" ? list(path) : inner_->kinds(path);
}

std::optional<treeEntry> plimStore::entry(const std::string& path) {
  return cutPlim(path) ? store::entry(path) : inner_->entry(path);
}

std::optional<std::vector<treeEntry>> plimStore::list(const std::string& path) {
  auto rows = inner_->list(path);
  if (path != ".plim") return rows;
  std::vector<treeEntry> out = rows ? std::move(*rows) : std::vector<treeEntry>{};
  for (auto name : kPlimNames) {
    bool present = false;
    for (const auto& r : out) present = present || r.name == name;
    if (!present) {
      treeEntry row;
      row.name = std::string(name);
      out.push_back(std::move(row));
    }
  }
  return out;
}

Status plimStore::put(const std::string& path, Reader& data) {
  auto cut = cutPlim(path);
  if (!cut || cut->after != "branch") return inner_->put(path, data);
  auto text = readUpTo(data, kMaxBranchBytes);
  if (!text) return tl::unexpected(text.error());
  std::string branch(trim(*text));
  // The name becomes a git argument and a segment of place addresses: it must be both a safe
  // name part and a branch name git accepts, and never look like an option.
  if (branch.empty() || branch.front() == '-' || !validNamePart(branch)) return noSuchPath();
  if (!inner_->git({"check-ref-format", "--branch", branch})) return noSuchPath();
  return inner_->head(branch);
}

std::optional<std::string> plimStore::read(const std::string& path) {
  if (auto bytes = inner_->read(path)) return bytes;
  if (auto split = atRef(path)) return readVersion(split->file, split->ref);
  auto cut = cutPlim(path);
  if (cut && cut->after == "branch") return inner_->self("").branch + "\n";
  return std::nullopt;
}

std::optional<std::string> plimStore::readVersion(const std::string& file, const std::string& ref) {
  // A ref beginning with "-" would be an option to git (and is no ref of ours): not found.
  if (ref.front() == '-') return std::nullopt;
  if (ref == "log") {
    GitRunner run = [this](const Args& args) { return inner_->git(args); };
    return gitLog(run, inner_->ref(), file);
  }
  if (isFullObjectID(ref)) {
    // A content blob id names the bytes whatever the path says; a commit id (as "@log" hands
    // them out) names the file as it was in that commit.
    if (auto blob = gitText({"cat-file", "blob", "--end-of-options", ref})) return blob;
    if (file.empty()) return std::nullopt;
    return gitText({"show", "--end-of-options", revPath(ref, file)});
  }
  std::string rev = ref == "head" ? inner_->ref() : ref;
  if (rev.empty()) return std::nullopt;
  return gitText({"show", "--end-of-options", revPath(rev, file)});
}

std::optional<std::string> plimStore::gitText(const std::vector<std::string>& args) {
  auto out = inner_->git(args);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace corvane
