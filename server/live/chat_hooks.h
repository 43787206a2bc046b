// The chat side of places: the "chat" event, the author stamp of chat writes, the clean-up of
// chats that earlier versions kept in the working tree, the paths shared with a cloud copy,
// and the hooks through which the disk store reaches all of this.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/hooks.h"

namespace corvane {

// Publishes {"type":"chat","chat":id} on `stream`. For a stream that names a repository by id
// (live_hooks.h, repoOf) it goes instead to the repository's base stream, each of its branches
// and the owner's house stream.
void heardChat(const std::string& stream, const std::string& id);

// `body` with the JSON object's "author" set to `user` (other members and their order kept);
// a body that is not a JSON object comes back unchanged.
std::string signedBody(std::string_view body, const std::string& user);

// Removes chats that earlier versions kept in the working tree: git clean of ".plim/chats"
// (untracked and ignored files there; tracked ones stay), then ".plim" itself if that left it
// empty. Outside any git work tree, where git fails for want of a repository, ".plim/chats" is
// removed as a whole. When git cannot run (missing, timed out) or fails inside a work tree (a
// refused folder), nothing is removed. Paths are resolved inside `folder`: a ".plim" that is a
// link leading elsewhere is left alone.
void dropOldChats(const std::string& folder);

struct SharePath {
  std::string prefix;  // the part before "/.plim/" ("" when the path starts with ".plim")
  std::string rest;    // the part after ".plim/": "chats", "chats/...", "members", ...
};
// A chat path of a place: a ".plim" segment followed by "chats" or "chats/...".
std::optional<SharePath> chatShare(std::string_view path);
// A sharing path of a place: a ".plim" segment followed by "members", "domains" or a path
// below one of them.
bool sharePath(std::string_view path);

// Fills the chat members of the store's hooks (heardChat, landChat, mergeChatMeta) with the
// implementations of this folder; the other members are left as they are.
void installChatHooks(StoreHooks& hooks);

}  // namespace corvane
