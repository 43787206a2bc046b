// What the live subsystem needs from the subsystems built on top of it: the keeper (which
// watches a place once someone follows it), the cloud bridge (which owns the presence of the
// places it relays) and the repository model (which knows the owner and branches of a
// repository named by id). Those live in libraries that depend on this one, so the composition
// root fills these hooks once at start, before the first request; they are read-only afterwards
// and reads take no lock. Every hook left empty keeps a default that is right for a server in
// which that subsystem does not exist.
//
// Hooks marked "under the subscriber lock" are called while that lock is held: they must not
// call back into this subsystem.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A repository that a stream name resolves to by its id.
struct StreamRepo {
  std::string owner;                  // the house that owns it; its stream is "@" + owner
  std::string name;                   // the repository's name in that house
  std::string base;                   // the stream of the repository itself (its base id)
  std::vector<std::string> branches;  // the streams of its branches: base + "@" + branch
};

struct LiveHooks {
  // Someone started following `stream`: make sure a keeper watches the place and nudge it.
  // Default: nothing (no keeper on this server).
  std::function<void(const std::string& stream)> attend;

  // True when a cloud bridge currently relays `stream`, so its presence comes from the cloud.
  // Default: false (no bridges).
  std::function<bool(const std::string& stream)> bridgedAway;

  // The repository `stream` names by id, if any. Called under the subscriber lock.
  // Default: none (the machine server holds no repository ids).
  std::function<std::optional<StreamRepo>(const std::string& stream)> repoOf;

  // Whether `user` may see repository `name` of house `owner` (at least read access).
  // Called under the subscriber lock. Default: false.
  std::function<bool(const std::string& user, const std::string& owner, const std::string& name)>
      maySee;
};

// Installs the hooks; members left empty get their defaults. Call once at start (tests may call
// it again between cases, never while streams are being served).
void setLiveHooks(LiveHooks hooks);
// The installed hooks, every member callable.
const LiveHooks& liveHooks();

}  // namespace corvane
