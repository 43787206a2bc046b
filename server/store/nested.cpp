/*
 * Routes each path of an account folder to the store that serves it. split hands a path starting
 * with "." whole to the shelf's home store, and otherwise wraps the place named by the first
 * segment in a plimStore. Each operation then forwards the rest of the path to that store, or
 * hands bare place names to the wrapped shelf. Every split gets a new store from the shelf, which
 * is destroyed when the calling method returns.
 */
#include "store/nested.h"

#include "store/plim_store.h"

namespace corvane {
namespace {

struct Parts {
  std::string name;
  std::string rest;
  bool hasRest = false;
};

// Splits at the first slash only: "notes/docs/a.md" gives "notes" and "docs/a.md", and "notes/"
// gives an empty rest with hasRest set.
Parts partsOf(const std::string& path) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) return {path, "", false};
  return {path.substr(0, slash), path.substr(slash + 1), true};
}

}  // namespace

nested::nested(std::unique_ptr<shelf> places) : places_(std::move(places)) {}

nested::Inside nested::split(const std::string& path) {
  // Dot paths are not split, so ".plim/members" reaches home unchanged; the store is null when
  // home returns none.
  if (!path.empty() && path.front() == '.') return {places_->home(), path};
  Parts p = partsOf(path);
  auto inner = places_->inner(p.name);
  if (!inner) return {nullptr, p.rest};
  return {std::make_unique<plimStore>(std::move(inner)), p.rest};
}

Status nested::drop(const std::string& path) {
  bool home = !path.empty() && path.front() == '.';
  Inside in = split(path);
  // A dot path always has a non-empty rest, so it falls through only when the home store is
  // missing. A bare name or an unknown place goes to the shelf with the full path.
  if (in.st && !in.rest.empty()) return in.st->drop(in.rest);
  if (home) return noSuchPath();
  return places_->drop(path);
}

Status nested::mkdir(const std::string& path) {
  bool home = !path.empty() && path.front() == '.';
  Inside in = split(path);
  if (in.st && !in.rest.empty()) return in.st->mkdir(in.rest);
  if (home) return noSuchPath();
  return places_->mkdir(path);
}

Status nested::put(const std::string& path, Reader& data) {
  Inside in = split(path);
  // Both a store and a path inside it are required, so writing to a bare place name is refused.
  if (!in.st || in.rest.empty()) return noSuchPath();
  return in.st->put(in.rest, data);
}

bool nested::isFile(const std::string& path) {
  Inside in = split(path);
  return in.st && !in.rest.empty() && in.st->isFile(in.rest);
}

std::optional<std::string> nested::read(const std::string& path) {
  Inside in = split(path);
  if (!in.st || in.rest.empty()) return std::nullopt;
  return in.st->read(in.rest);
}

std::optional<std::vector<treeEntry>> nested::list(const std::string& path) {
  // The empty path lists the places themselves; a bare name gives an empty rest, which lists that
  // place's root.
  if (path.empty()) return places_->list("");
  Inside in = split(path);
  if (!in.st) return std::nullopt;
  return in.st->list(in.rest);
}

Status nested::shift(const std::string& from, const std::string& to) {
  Parts src = partsOf(from);
  Parts dst = partsOf(to);
  // A place comes back from the bin under a bare name.
  if (from.rfind("bin/", 0) == 0 && !dst.hasRest) return places_->shift(from, to);
  if (src.hasRest && dst.hasRest) {
    // Nothing moves between places: both ends must be inside the same place.
    if (src.name != dst.name) return noSuchPath();
    auto inner = places_->inner(src.name);
    if (!inner) return noSuchPath();
    // Moves inside a place go to the shelf's own inner store; they are not wrapped in a plimStore
    // as split does.
    return inner->shift(src.rest, dst.rest);
  }
  // A place gets a new name.
  if (!src.hasRest && !dst.hasRest) return places_->shift(from, to);
  return noSuchPath();
}

corvane::self nested::self(const std::string& path) {
  // The empty path, and any path whose place split cannot find, is described by the shelf.
  if (!path.empty()) {
    Inside in = split(path);
    if (in.st) return in.st->self(in.rest);
  }
  return places_->self(path);
}

}  // namespace corvane
