// Where a place's chats live: not in the working tree but in the repository's git directory,
// so every branch shares them and they are never committed. The place path ".plim/chats/"
// maps onto that folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The folder that holds the chats of the place folder: "chats" inside its common git
// directory (a linked worktree shares its main repository's chats).
std::string chatsIn(const std::string& folder);

struct ChatFile {
  std::string id;    // the chat id: the segment after ".plim/chats/"
  std::string rest;  // what follows the id and its slash: "chat.json", a message file, or ""
};

// Spots a chat file: the path starts with ".plim/chats/" and the next segment is not empty.
std::optional<ChatFile> chatFile(std::string_view path);

}  // namespace corvane
