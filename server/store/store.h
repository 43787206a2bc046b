// The one interface through which every tree of files is reached (a local folder, a place in an
// account folder, an account itself, the cloud copy of a place), and the shelf: a store whose
// top-level entries are places with stores of their own.
//
// Paths are slash-separated and relative to the store's root, without a leading or trailing
// slash; "" is the root. Callers clean request paths first (store/tree_path.h). The shared
// refusal is errNoSuchPath() (base/error.h), told apart by its code: stores return it when the
// thing is not there or when they will not do the operation.
//
// Implementations are plain values that own nothing that needs closing; each call stands on its
// own. Unless an implementation says otherwise, one store value may be used from one thread at a
// time, while separate values for the same folder may be used concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "store/tree_entry.h"

namespace corvane {

class store {
 public:
  virtual ~store() = default;

  // Removes the file, or the whole folder, at path.
  virtual Status drop(const std::string& path) = 0;
  // Runs git with these arguments in the store's repository; its standard output. A store
  // without a repository answers errNoSuchPath. Unlike the other operations, this one may be
  // called from several threads at once on one store value (listings run two git commands
  // side by side): each call is a process of its own and touches no state of the store.
  virtual Result<std::string> git(const std::vector<std::string>& args) = 0;
  // Switches the working copy to the branch.
  virtual Status head(const std::string& branch) = 0;
  // True only for an existing entry that is not a folder.
  virtual bool isFile(const std::string& path) = 0;
  // The rows of the folder at path; nothing when it is not a readable folder.
  virtual std::optional<std::vector<treeEntry>> list(const std::string& path) = 0;
  // The rows of list(path), in its order, where only name and dir need to be filled in: what
  // choosing among entries takes (a folder's cover). A store that can tell files from folders
  // without describing each entry answers faster; by default this is list().
  virtual std::optional<std::vector<treeEntry>> kinds(const std::string& path) {
    return list(path);
  }
  // The row that list() shows for the entry at path in its folder; nothing when there is none.
  // By default the folder is listed and the row picked out.
  virtual std::optional<treeEntry> entry(const std::string& path) {
    size_t slash = path.rfind('/');
    auto rows = list(slash == std::string::npos ? "" : path.substr(0, slash));
    if (!rows) return std::nullopt;
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (auto& row : *rows) {
      if (row.name == name) return std::move(row);
    }
    return std::nullopt;
  }
  // Creates the folder and its missing parents.
  virtual Status mkdir(const std::string& path) = 0;
  // Creates or replaces the file at path with the whole stream, atomically; missing parent
  // folders are created. The stream is read on the calling thread and not kept.
  virtual Status put(const std::string& path, Reader& data) = 0;
  // The whole content of the file at path; nothing when it cannot be read.
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // The git revision naming the committed state ("HEAD" for a working copy); "" without history.
  virtual std::string ref() = 0;
  // Bytes that may still be written: negative for no limit, 0 when full.
  virtual int64_t room() = 0;
  // Describes the place. Most stores ignore the path; an account store describes the place
  // named by its first segment. Never fails: what cannot be found out stays empty.
  virtual corvane::self self(const std::string& path) = 0;
  // Moves or renames within the store; missing parents of the destination are created.
  virtual Status shift(const std::string& from, const std::string& to) = 0;
};

// A store of places: every store operation plus the five below.
class shelf : public store {
 public:
  // The path under which a row of the shelf's own listing is addressed inside the shelf.
  virtual std::string at(const treeEntry& row) = 0;
  // Creates a new place called name with the given id (a 36-character lower-case UUID).
  virtual Status bear(const std::string& name, const std::string& id) = 0;
  // The store holding the shelf's own metadata; null when there is none.
  virtual std::unique_ptr<store> home() = 0;
  // The store of the top-level entry called name; null when there is none.
  virtual std::unique_ptr<store> inner(const std::string& name) = 0;
  // Adds a place called name that follows the existing place `source` ("owner/name").
  virtual Status plant(const std::string& name, const std::string& source) = 0;
};

}  // namespace corvane
