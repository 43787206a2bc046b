/*
 * Keeps a single process-wide SyncHooks whose empty members are filled with stand-alone defaults
 * on every install. The members are also filled on first read, so syncHooks() never returns an
 * empty function. hasPlimsRemote is the default membership test.
 */
#include "sync/sync_hooks.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "git/git.h"
#include "store/disk_store.h"

namespace corvane {
namespace {

SyncHooks withDefaults(SyncHooks h) {
  if (!h.storeFor)
    h.storeFor = [](const std::string& root, const std::string& key) {
      return std::unique_ptr<store>(new diskStore(root, key));
    };
  if (!h.houseAt) h.houseAt = [](const std::string&) { return std::shared_ptr<kept>(); };
  if (!h.plims) h.plims = hasPlimsRemote;
  if (!h.stirPayload)
    h.stirPayload = [](store&, const std::vector<std::string>& paths) {
      return nlohmann::json{{"paths", paths}};
    };
  if (!h.repoByID) h.repoByID = [](const std::string&) { return false; };
  if (!h.repoCommitted) h.repoCommitted = [](const std::string&, const std::string&) {};
  return h;
}

SyncHooks& installed() {
  // A function-local static is initialised once, on first use, even with concurrent first callers.
  static SyncHooks h = withDefaults({});
  return h;
}

}  // namespace

void setSyncHooks(SyncHooks hooks) { installed() = withDefaults(std::move(hooks)); }

const SyncHooks& syncHooks() { return installed(); }

bool hasPlimsRemote(const std::string& folder) {
  auto [out, ok] = gitAtEnv({}, folder, {"remote"});
  // A failing git command, such as in a folder outside any repository, counts as not belonging.
  if (!ok) return false;
  std::istringstream words(out);
  std::string w;
  // Splitting on whitespace matches whole remote names only, so a remote called "corvane-old" does
  // not count.
  while (words >> w) {
    if (w == "corvane") return true;
  }
  return false;
}

}  // namespace corvane
