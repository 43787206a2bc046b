/*
 * Keeps the one process-wide LiveHooks value and, on every install, fills each empty member with a
 * default so that every hook can be called without checks.
 */
#include "live/live_hooks.h"

namespace corvane {

namespace {

// attend does nothing, bridgedAway and maySee answer false, and repoOf finds no repository.
LiveHooks withDefaults(LiveHooks h) {
  if (!h.attend) h.attend = [](const std::string&) {};
  if (!h.bridgedAway) h.bridgedAway = [](const std::string&) { return false; };
  if (!h.repoOf) h.repoOf = [](const std::string&) -> std::optional<StreamRepo> { return {}; };
  if (!h.maySee) {
    h.maySee = [](const std::string&, const std::string&, const std::string&) { return false; };
  }
  return h;
}

LiveHooks& installed() {
  // Initialized on first use, so the defaults are in place even if setLiveHooks is never called.
  static LiveHooks hooks = withDefaults({});
  return hooks;
}

}  // namespace

void setLiveHooks(LiveHooks hooks) { installed() = withDefaults(std::move(hooks)); }

const LiveHooks& liveHooks() { return installed(); }

}  // namespace corvane
