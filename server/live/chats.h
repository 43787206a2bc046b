// Chats: conversations attached to a place, kept as small JSON files in the "chats" folder of
// the repository's git directory (store/chat_paths.h), one folder per chat id:
//   chat.json                      the chat's metadata (chatMeta)
//   <13-digit ms time>-<id>.json   one message each (chatMessage); file names sort in time order
// This file gives those files their meaning: how a metadata write is merged, how the derived
// fields are computed, and how chats are listed. Every merge and landing on the machine is
// serialised by one mutex (the chat metadata lock), so none of them loses another's update;
// message files are written by the store without it.
//
// A chat id must be one plain path segment (not "", ".", ".." and no "/"); functions given
// another refuse it (kBadInput, or not ok).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"

namespace corvane {

struct chatMessage {
  std::string id;
  std::string author;  // always written, may be empty
  std::string role;    // "user" for a person, "assistant" for an agent; omitted when empty
  std::string text;
  int64_t ts = 0;     // milliseconds since the epoch
  std::string at;     // what the message points at (file, file and node path, URL)
  std::string quote;  // the exact text pointed at
};

struct chatMeta {
  std::string id;                    // from the folder name
  std::string state;                 // set by clients ("open", "archived"); never interpreted here
  std::string author;                // the creator; the first stored value stays
  std::string name;                  // the title
  int64_t created = 0;               // ms
  int64_t updated = 0;               // derived: latest of created and every message's ts
  int64_t at = 0;                    // planned time, ms
  int64_t span = 0;                  // planned duration, ms
  std::string home;                  // listings only: key of the chat's place
  std::vector<std::string> members;  // listings only: who sees the chat
  std::vector<chatMessage> pins;     // derived: the messages that carry an "at", in file order
};

// JSON, members in the order above; empty optional members left out. Decoding fails (kBadInput)
// on a member of the wrong type; missing or null members stay empty.
void to_json(nlohmann::ordered_json& j, const chatMessage& m);
void to_json(nlohmann::ordered_json& j, const chatMeta& m);
Result<chatMessage> chatMessageFrom(const nlohmann::ordered_json& j);
Result<chatMeta> chatMetaFrom(const nlohmann::ordered_json& j);

// The metadata of chat `id`, its "id" taken from the folder name; none when "chat.json" is
// missing, unreadable or not a valid record.
std::optional<chatMeta> readChatMeta(const std::string& chatsFolder, const std::string& id);
// Stores the whole record as chatsFolder/<meta.id>/chat.json, atomically (mode 0644; the chat
// folder is created).
Status writeChatMeta(const std::string& chatsFolder, const chatMeta& meta);
// The readable messages of a chat in file-name order; files that cannot be read or are not
// valid messages are skipped.
std::vector<chatMessage> readChatMessages(const std::string& chatsFolder, const std::string& id);
// An automatic title: white space runs collapsed to one space, trimmed, cut to 80 characters
// (code points) with "…" appended when longer.
std::string firstWords(std::string_view text);

// A write of a chat's "chat.json": every member of `body` (a JSON object) replaces the stored
// one, except that a stored "author" stays; "created" is stamped with now when missing; "id" is
// dropped. Stored atomically with keys in ascending order. A body that is not a JSON object
// fails with kBadInput and changes nothing; write errors come back as they are.
Status mergeChatMeta(const std::string& chatsFolder, const std::string& id, Reader& body);

// Recomputes the derived fields of a chat ("updated", "pins", "name" when it has none, "id")
// from its messages and stores them inside the stored object, keeping every other member as it
// is. None, with nothing written, when the metadata is missing or not valid. Write errors are
// ignored (the next landing tries again).
std::optional<chatMeta> landChat(const std::string& chatsFolder, const std::string& id);

// The chats of a chats folder (sub-folders holding a readable "chat.json"), most recently
// active first, equal times in id order. A chat whose "updated" is unset is landed first.
std::vector<chatMeta> listChats(const std::string& chatsFolder);
// The same rows with "home" and "members" filled in.
std::vector<chatMeta> chatsOf(const std::string& chatsFolder, const std::string& home,
                              const std::vector<std::string>& members);

}  // namespace corvane
