// What the stores need from the subsystems built on top of them (the keeper, the chats, the
// cloud calls, the houses). Those live in libraries that depend on this one, so they cannot be
// called directly: the composition root fills these hooks once at start, before the first
// request, and they are read-only afterwards (reads need no lock). Tests set fakes the same way.
//
// Every hook left empty keeps its default, which is the right behaviour for a server in which
// that subsystem does not exist.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/io.h"
#include "http/http.h"

namespace corvane {

// A cloud answer: status 0 means nothing was sent (no cloud place) or the transport failed.
struct CloudAnswer {
  int status = 0;
  std::string body;
};

struct StoreHooks {
  // Something changed in the place registered under `key`; the keeper decides what to do and
  // returns at once. Default: nothing (no keeper, so nothing is committed).
  std::function<void(const std::string& key)> attend;

  // A chat of the place under `key` changed (a file in it was written or removed, or the chat
  // was deleted). Default: nothing (no event stream to publish on).
  std::function<void(const std::string& key, const std::string& chatId)> heardChat;

  // A message file of chat `chatId` inside `chatsFolder` was written; recompute the chat's
  // derived fields. Default: nothing (the metadata stays as last written).
  std::function<void(const std::string& chatsFolder, const std::string& chatId)> landChat;

  // A write of a chat's "chat.json": merge `body` into the stored metadata. Its error is the
  // write's error. Default: no merging; the body is stored as it is, atomically, as
  // chatsFolder/chatId/chat.json (mode 0644, the chat folder created), confined to chatsFolder.
  std::function<Status(const std::string& chatsFolder, const std::string& chatId, Reader& body)>
      mergeChatMeta;

  // One request to the cloud copy of the place in `folder` (a path relative to the place).
  // Default: status 0 and no bytes, sending nothing (no cloud place is known).
  std::function<CloudAnswer(const std::string& folder, const std::string& method,
                            const std::string& path, const std::string& body,
                            const http::HeaderMap& headers)>
      cloudDo;

  // The owner of the account folder (house) that holds `folder`, if one does. Default: none.
  std::function<std::optional<std::string>(const std::string& folder)> houseHolding;

  // The signed-in user's role for `folder` in the account that holds it (the account's role
  // for the folder's base name, possibly ""), or none when no account holds the folder.
  // Default: none, which makes every folder the user's own.
  std::function<std::optional<std::string>(const std::string& folder)> roleInHouse;
};

// Installs the hooks; members left empty get their defaults. Call once at start before any
// store is used (tests may call it again between cases, never while stores are in use).
void setStoreHooks(StoreHooks hooks);
// The installed hooks, every member callable.
const StoreHooks& storeHooks();

}  // namespace corvane
