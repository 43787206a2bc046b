// The machine's route table and the seams through which place serving, the keeper's folder
// registry and the event log reach it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/signal.h"
#include "http/http.h"

namespace corvane {

// What the place routes need from the subsystems that own places. Set once at start, before
// the listener opens; read-only afterwards. The defaults are right while no place is served
// from this machine: no key has a root, so every place request is forwarded to the cloud.
struct PlaceHooks {
  // The local folder registered for a place key, or "".
  std::function<std::string(const std::string& key)> rootOf = [](const std::string&) {
    return std::string();
  };
  // Serves one request of a local place; `path` is the decoded rest after the key.
  std::function<void(http::ResponseWriter&, http::Request&, const std::string& root,
                     const std::string& key, const std::string& path)>
      servePlace;
  // Fires when a folder for the key becomes registered on this machine; null: never.
  std::function<std::shared_ptr<const OneShot>(const std::string& key)> landing =
      [](const std::string&) { return std::shared_ptr<const OneShot>(); };
};

PlaceHooks& placeHooks();

// The handler of the listener: the gate, the sign-in, then the route table. `port` is the
// listening port that the gate accepts in Host.
void serveMachine(http::ResponseWriter& w, http::Request& r, int port);

// The clean form of an escaped request path: empty, "." and ".." segments (also escaped ones)
// removed, a trailing "/" kept. Equal to the input when it is clean already.
std::string cleanRequestPath(const std::string& rawPath);

}  // namespace corvane
