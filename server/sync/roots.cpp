/*
 * Holds the process-wide registry in one heap object that is never freed, behind a single mutex:
 * the key-to-folder map, one landing signal per waited-for key, and the set of watched folders.
 * Every function holds that mutex for its whole body, and the readers return copies rather than
 * references into the maps. landed() is the only function that does work after releasing the lock.
 */
#include "sync/roots.h"

#include <mutex>
#include <set>

namespace corvane {

namespace {

struct Roots {
  std::mutex mu;
  std::map<std::string, std::string> byKey;
  std::map<std::string, std::shared_ptr<OneShot>> landings;
  std::set<std::string> watched;
};

Roots& roots() {
  static Roots* r = new Roots;  // never destroyed: background tasks may use it at exit
  return *r;
}

}  // namespace

void setRoot(const std::string& key, const std::string& folder) {
  std::lock_guard lk(roots().mu);
  roots().byKey[key] = folder;
}

void dropRoot(const std::string& key) {
  std::lock_guard lk(roots().mu);
  roots().byKey.erase(key);
}

std::map<std::string, std::string> localRoots() {
  std::lock_guard lk(roots().mu);
  return roots().byKey;
}

// Linear scan in key order, so when two keys share a folder the smaller key wins; the comparison
// is exact, so "/a" and "/a/" do not match.
std::string keyOfRoot(const std::string& folder) {
  std::lock_guard lk(roots().mu);
  for (const auto& [key, f] : roots().byKey)
    if (f == folder) return key;
  return "";
}

std::string rootOf(const std::string& key) {
  std::lock_guard lk(roots().mu);
  auto it = roots().byKey.find(key);
  return it == roots().byKey.end() ? "" : it->second;
}

std::shared_ptr<const OneShot> landing(const std::string& key) {
  std::lock_guard lk(roots().mu);
  // operator[] inserts an empty pointer for an unknown key, which is then filled; the entry stays
  // until landed() erases it.
  auto& s = roots().landings[key];
  if (!s) s = std::make_shared<OneShot>();
  return s;
}

void landed(const std::string& key) {
  std::shared_ptr<OneShot> s;
  {
    std::lock_guard lk(roots().mu);
    auto it = roots().landings.find(key);
    if (it == roots().landings.end()) return;
    // Taking the signal out and erasing its entry under the lock means any landing() call after
    // this point creates a new signal instead of returning the one about to fire.
    s = std::move(it->second);
    roots().landings.erase(it);
  }
  s->fire();  // outside the lock: waiters may run callbacks
}

bool addWatched(const std::string& folder) {
  std::lock_guard lk(roots().mu);
  return roots().watched.insert(folder).second;
}

void dropWatched(const std::string& folder) {
  std::lock_guard lk(roots().mu);
  roots().watched.erase(folder);
}

bool isWatched(const std::string& folder) {
  std::lock_guard lk(roots().mu);
  return roots().watched.count(folder) > 0;
}

}  // namespace corvane
