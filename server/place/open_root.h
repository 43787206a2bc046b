// Opening a place by what a client names: an absolute folder of this machine, or an address
// that the houses resolve.
#pragma once

#include <memory>
#include <string>

#include "place/local_place.h"

namespace corvane {

// The place that `address` names for the holder of `token`: an absolute local path opens that
// folder (openRoot); any other address is resolved by the houses (ServingHooks::addressPlace).
// Null when nothing here answers it.
std::unique_ptr<place> placeHere(const std::string& address, const std::string& token);

// Opens a local folder as a place: its symbolic links are resolved (a path that does not
// resolve to a folder gives null), it is registered under its key (localKey) and its keeper is
// told (attend), so that changes in it are watched from now on.
std::unique_ptr<localPlace> openRoot(const std::string& folder);

// The key of a local folder: the key it is already registered under, else its "corvane.id"
// from the repository configuration, or a new place id when it has none; a new key is
// registered for the folder. The folder is not changed. Thread-safe.
std::string localKey(const std::string& folder);

}  // namespace corvane
