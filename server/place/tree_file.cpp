#include "place/tree_file.h"

#include <optional>

#include "git/history.h"
#include "http/content.h"
#include "place/answers.h"
#include "store/at_ref.h"
#include "sync/blobs.h"

namespace corvane {

namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A ref that names a branch (local or remote) moves with the next commit, so what it reads
// must be revalidated like the current file.
bool branchRef(store& s, const std::string& ref) {
  if (ref.empty() || ref[0] == '-') return false;
  // Both patterns begin with "refs/", so the ref can never read as an option.
  auto refs =
      s.git({"for-each-ref", "--format=%(refname)", "refs/heads/" + ref, "refs/remotes/" + ref});
  return refs && !refs->empty() && (*refs)[0] != '\n';
}

struct Found {
  std::string path;  // the path that was served
  std::string bytes;
  bool fixed = false;  // an immutable version: tagged with its ref, cached for good
  std::string ref;
  bool history = false;  // "@log": not a content anyone edits from
};

// The version read of `target`, when the name is a "path@ref" that is not a file of its own.
std::optional<Found> readTarget(store& s, const std::string& target) {
  auto split = atRef(target);
  auto bytes = s.read(target);
  if (bytes) {
    Found f;
    f.path = target;
    f.bytes = std::move(*bytes);
    f.history = split && split->ref == "log" && !s.isFile(target);
    if (split && split->ref != "log" && split->ref != "head" && !s.isFile(target)) {
      f.fixed = isFullObjectID(split->ref) || !branchRef(s, split->ref);
      f.ref = split->ref;
    }
    return f;
  }
  // A ref that no version answers (an unknown tag, say) reads the current file under that
  // name; "head" and full object ids are exact, and missing means missing.
  if (split && split->ref != "head" && !isFullObjectID(split->ref) && !split->file.empty()) {
    if (auto current = s.read(split->file)) {
      Found f;
      f.path = target;
      f.bytes = std::move(*current);
      f.fixed = true;
      f.ref = split->ref;
      return f;
    }
  }
  return std::nullopt;
}

bool wantsPage(const http::Request& r, const std::string& target) {
  size_t slash = target.rfind('/');
  std::string_view last =
      std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1);
  return last.find('.') == std::string_view::npos ||
         r.headers.get("Accept").find("text/html") != std::string::npos;
}

}  // namespace

void treeFile(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
              bool folder) {
  std::string target = path.empty() || folder ? joinPath(path, "index.html") : path;
  std::optional<Found> found = readTarget(s, target);
  if (!found && wantsPage(r, target)) {
    std::string dir = folderOf(target);
    while (true) {
      std::string page = joinPath(dir, "index.html");
      if (auto bytes = s.read(page)) {
        found.emplace();
        found->path = page;
        found->bytes = std::move(*bytes);
        break;
      }
      if (dir.empty()) break;
      dir = folderOf(dir);
    }
  }
  if (!found) return answerError(w, 404, "404 page not found");

  http::HeaderMap& h = w.header();
  if (found->fixed) {
    h.set("ETag", "\"" + found->ref + "\"");
    h.set("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    std::string id = blobID(found->bytes);
    h.set("ETag", "\"" + id + "\"");
    h.set("Cache-Control", "no-cache");
    if (!found->history) rememberBlob(id, found->bytes);
  }
  http::serveContent(w, r, found->path, momentOf(found->bytes), found->bytes);
}

}  // namespace corvane
