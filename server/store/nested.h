// An account folder seen as one store: the first segment of a path names a place of the shelf
// and the rest is a path inside that place ("notes/docs/a.md"). Paths whose first segment
// begins with "." ("" + ".plim/members") belong to the shelf's own metadata store (home).
//
// Each place's store is wrapped in a plimStore, so ".plim" entries and versioned reads work
// inside every place. Files never move between places; a bare place name can be created,
// removed, renamed, or brought back from "bin/". Operations the wrapper does not name (at,
// bear, git, head, home, inner, plant, ref, room) are the shelf's own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/store.h"

namespace corvane {

class nested : public shelf {
 public:
  explicit nested(std::unique_ptr<shelf> places);

  // The wrapped shelf.
  shelf& places() { return *places_; }

  // Inside a place: that place's drop/mkdir. A bare place name (or a first segment that names
  // no place): the shelf's own, which removes or creates a place. A metadata path whose home
  // store is missing: errNoSuchPath.
  Status drop(const std::string& path) override;
  Status mkdir(const std::string& path) override;
  // Only inside a place; a bare name, or a place that is not there: errNoSuchPath.
  Status put(const std::string& path, Reader& data) override;
  // Only inside a place; false / nothing for a bare name or an unknown place.
  bool isFile(const std::string& path) override;
  std::optional<std::string> read(const std::string& path) override;
  // "": the shelf's own listing (the places); otherwise the listing inside the place, its
  // root for a bare name. Nothing for an unknown place.
  std::optional<std::vector<treeEntry>> list(const std::string& path) override;
  // "bin/x" to a bare name restores a place; within one place, that place's move; bare name
  // to bare name renames a place. Anything else, moves between places included, is refused
  // with errNoSuchPath.
  Status shift(const std::string& from, const std::string& to) override;
  // The place named by the first segment describes itself; otherwise the shelf does.
  corvane::self self(const std::string& path) override;

  Result<std::string> git(const std::vector<std::string>& args) override {
    return places_->git(args);
  }
  Status head(const std::string& branch) override { return places_->head(branch); }
  std::string ref() override { return places_->ref(); }
  int64_t room() override { return places_->room(); }
  std::string at(const treeEntry& row) override { return places_->at(row); }
  Status bear(const std::string& name, const std::string& id) override {
    return places_->bear(name, id);
  }
  std::unique_ptr<store> home() override { return places_->home(); }
  std::unique_ptr<store> inner(const std::string& name) override { return places_->inner(name); }
  Status plant(const std::string& name, const std::string& source) override {
    return places_->plant(name, source);
  }

 private:
  struct Inside {
    std::unique_ptr<store> st;  // null when the place (or the home store) is not there
    std::string rest;
  };
  // The store that serves a path and the path inside it.
  Inside split(const std::string& path);

  std::unique_ptr<shelf> places_;
};

}  // namespace corvane
