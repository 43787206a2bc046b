#include "place/open_root.h"

#include <stdlib.h>

#include <filesystem>
#include <mutex>

#include "git/git.h"
#include "place/serving_hooks.h"
#include "repo/ids.h"
#include "store/hooks.h"
#include "sync/roots.h"

namespace corvane {

namespace {

// A key becomes one segment of the place's URL; an id that could not stand there (say a "/"
// written into a repository's configuration by hand) is not taken.
bool usableKey(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id[0] == '@') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<place> placeHere(const std::string& address, const std::string& token) {
  if (!address.empty() && address[0] == '/') return openRoot(address);
  return servingHooks().addressPlace(address, token);
}

std::unique_ptr<localPlace> openRoot(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return nullptr;
  std::string root(real);
  ::free(real);
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return nullptr;
  std::string key = localKey(root);
  storeHooks().attend(key);
  return std::make_unique<localPlace>(root, key);
}

std::string localKey(const std::string& folder) {
  // Two opens of one new folder at the same moment must agree on one key.
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (std::string known = keyOfRoot(folder); !known.empty()) return known;
  std::string key = gitConf(folder, "corvane", "id");
  if (!usableKey(key)) key = newRepoID();
  setRoot(key, folder);
  return key;
}

}  // namespace corvane
