// Which folder on this machine holds which place key, and who is waiting for a key to arrive.
// One lock (the roots lock) guards the map, the watched-folder set and the landing signals;
// nothing else is ever taken while it is held.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/signal.h"

namespace corvane {

// localRoots: place key ("@" + account for a house, the place id for a place, or the key a
// local folder was opened under) to its local folder.
void setRoot(const std::string& key, const std::string& folder);
void dropRoot(const std::string& key);
std::map<std::string, std::string> localRoots();
// The key under which `folder` is registered, or "" (the first one, in key order).
std::string keyOfRoot(const std::string& folder);

// The folder of a key, "" when the key is not known on this machine.
std::string rootOf(const std::string& key);

// The key's landing signal, created when there is none. It fires once a folder for the key
// lands on this machine (landed); a later landing() after that gets a fresh signal.
std::shared_ptr<const OneShot> landing(const std::string& key);
// Fires and forgets the key's landing signal; nothing when there is none.
void landed(const std::string& key);

// The folders whose change notifications are running. addWatched is false when the folder
// was already in the set.
bool addWatched(const std::string& folder);
void dropWatched(const std::string& folder);
bool isWatched(const std::string& folder);

}  // namespace corvane
