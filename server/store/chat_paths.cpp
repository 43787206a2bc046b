/*
 * Maps chat paths onto the chats folder in the git home, and splits a ".plim/chats/" path into a
 * chat id and the part after it.
 */
#include "store/chat_paths.h"

#include "git/git.h"

namespace corvane {

std::string chatsIn(const std::string& folder) { return gitHome(folder) + "/chats"; }

std::optional<ChatFile> chatFile(std::string_view path) {
  constexpr std::string_view kPrefix = ".plim/chats/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  size_t slash = path.find('/');
  std::string_view id = path.substr(0, slash);
  if (id.empty()) return std::nullopt;
  // With no slash after the id, rest is empty: ".plim/chats/c1" gives id "c1" and rest "".
  std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  return ChatFile{std::string(id), std::string(rest)};
}

}  // namespace corvane
