/*
 * Keeps one process-wide set of store hooks and fills every member the caller left empty with a
 * default, so storeHooks() never hands out an empty std::function. setStoreHooks replaces the
 * whole set, so any hook not passed again goes back to its default.
 */
#include "store/hooks.h"

#include "base/os_files.h"
#include "base/write_atomic.h"

namespace corvane {

namespace {

// Default for mergeChatMeta: it stores the body unchanged through a ConfinedDir opened on
// chatsFolder, and a failure to open that directory becomes the write's error.
Status storeChatMetaAsGiven(const std::string& chatsFolder, const std::string& chatId,
                            Reader& body) {
  auto dir = ConfinedDir::create(chatsFolder);
  if (!dir) return tl::unexpected(dir.error());
  return writeAtomicIn(*dir, chatId + "/chat.json", body, 0644);
}

StoreHooks withDefaults(StoreHooks h) {
  if (!h.attend) h.attend = [](const std::string&) {};
  if (!h.heardChat) h.heardChat = [](const std::string&, const std::string&) {};
  if (!h.landChat) h.landChat = [](const std::string&, const std::string&) {};
  if (!h.mergeChatMeta) h.mergeChatMeta = storeChatMetaAsGiven;
  if (!h.cloudDo) {
    h.cloudDo = [](const std::string&, const std::string&, const std::string&, const std::string&,
                   const http::HeaderMap&) { return CloudAnswer{}; };
  }
  if (!h.houseHolding) {
    h.houseHolding = [](const std::string&) -> std::optional<std::string> { return {}; };
  }
  if (!h.roleInHouse) {
    h.roleInHouse = [](const std::string&) -> std::optional<std::string> { return {}; };
  }
  return h;
}

StoreHooks& installed() {
  // This is a function-local static built with defaults on first use, so reads made before any
  // setStoreHooks call still find callable members.
  static StoreHooks hooks = withDefaults({});
  return hooks;
}

}  // namespace

void setStoreHooks(StoreHooks hooks) { installed() = withDefaults(std::move(hooks)); }

const StoreHooks& storeHooks() { return installed(); }

}  // namespace corvane
