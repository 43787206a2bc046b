// What the keeper needs from the subsystems built on top of it: the place layer (the payload of
// "tree" events), the houses (which store serves a key, which folders are houses, which
// folders belong to this system) and the repository model (keys that name a repository by id,
// and what follows a commit of one). Those libraries depend on this one, so the composition
// root fills these hooks once at start, before the first keeper; they are read-only afterwards
// and reads take no lock. Every hook left empty keeps a default that is right for a server in
// which that subsystem does not exist.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "store/store.h"

namespace corvane {

class kept;

struct SyncHooks {
  // The store that serves `key`, whose folder is `root`. Default: a diskStore on root with key.
  std::function<std::unique_ptr<store>(const std::string& root, const std::string& key)> storeFor;

  // What a keeper keeps when `folder` is exactly the root of a registered house (it adopts new
  // folders as places), or none. Default: none (no houses).
  std::function<std::shared_ptr<kept>(const std::string& folder)> houseAt;

  // True when `folder` belongs to this system: it lies in a house, or its git remotes include
  // one named exactly "corvane". Default: the remote test alone.
  std::function<bool(const std::string& folder)> plims;

  // The fields of a "tree" event for these changed paths of store `s`. Default: {"paths":
  // paths}, without the folders' fresh rows.
  std::function<nlohmann::json(store& s, const std::vector<std::string>& paths)> stirPayload;

  // True when `key` names a repository by id (the hosting server's repository model).
  // Default: false.
  std::function<bool(const std::string& key)> repoByID;

  // A commit by `author` ("" for none) was made in the repository `key` names by id: publish it
  // and record it in the audit log. Default: nothing.
  std::function<void(const std::string& key, const std::string& author)> repoCommitted;
};

// Installs the hooks; members left empty get their defaults. Call once at start (tests may call
// it again between cases, never while keepers run).
void setSyncHooks(SyncHooks hooks);
// The installed hooks, every member callable.
const SyncHooks& syncHooks();

// The default of SyncHooks::plims: git's list of remotes in `folder` names "corvane".
bool hasPlimsRemote(const std::string& folder);

}  // namespace corvane
