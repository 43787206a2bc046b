#include "live/chat_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/os_files.h"
#include "git/git.h"
#include "live/chats.h"
#include "live/events.h"
#include "live/live_hooks.h"

namespace corvane {

namespace {

// The ".plim" segment of a place path and what follows it.
std::optional<SharePath> afterPlim(std::string_view path) {
  constexpr std::string_view kAtStart = ".plim/";
  constexpr std::string_view kInside = "/.plim/";
  if (path.starts_with(kAtStart)) return SharePath{"", std::string(path.substr(kAtStart.size()))};
  size_t at = path.find(kInside);
  if (at == std::string_view::npos) return std::nullopt;
  return SharePath{std::string(path.substr(0, at)), std::string(path.substr(at + kInside.size()))};
}

bool isOrUnder(std::string_view rest, std::string_view name) {
  return rest == name ||
         (rest.starts_with(name) && rest.size() > name.size() && rest[name.size()] == '/');
}

// Whether `folder` lies in a git work tree: it or a folder above it has a ".git".
bool inWorkTree(const std::string& folder) {
  std::error_code ec;
  auto p = std::filesystem::absolute(folder, ec).lexically_normal();
  if (ec) return true;  // unknown: assume the worst and keep the files
  for (;;) {
    if (std::filesystem::symlink_status(p / ".git", ec).type() !=
        std::filesystem::file_type::not_found)
      return true;
    if (!p.has_relative_path()) return false;
    p = p.parent_path();
  }
}

}  // namespace

void heardChat(const std::string& stream, const std::string& id) {
  nlohmann::json fields = {{"chat", id}};
  auto repo = liveHooks().repoOf(stream);
  if (!repo) {
    emit(stream, "chat", fields);
    return;
  }
  emit(repo->base, "chat", fields);
  for (const auto& branch : repo->branches) emit(branch, "chat", fields);
  emit("@" + repo->owner, "chat", fields);
}

std::string signedBody(std::string_view body, const std::string& user) {
  auto j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::string(body);
  j["author"] = user;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void dropOldChats(const std::string& folder) {
  auto root = ConfinedDir::open(folder);
  if (!root) return;
  if (!root->stat(".plim/chats", false)) return;  // nothing left over (or not reachable inside)
  auto cleaned = gitEnv({}, {"-C", folder, "clean", "-fdxq", "--", ".plim/chats"});
  if (!cleaned) {
    // Only a failure of git itself (it ran and said no) outside every work tree means "not a
    // repository". Git missing, a time-out, or a refusal inside a work tree remove nothing.
    if (!cleaned.error().is(Errc::kFailed) || inWorkTree(folder)) return;
    (void)root->removeAll(".plim/chats");
  }
  (void)os::unlinkAt(root->fd(), ".plim", AT_REMOVEDIR);  // only when empty; never a link
}

std::optional<SharePath> chatShare(std::string_view path) {
  auto p = afterPlim(path);
  if (!p || !isOrUnder(p->rest, "chats")) return std::nullopt;
  return p;
}

bool sharePath(std::string_view path) {
  auto p = afterPlim(path);
  return p && (isOrUnder(p->rest, "members") || isOrUnder(p->rest, "domains"));
}

void installChatHooks(StoreHooks& hooks) {
  hooks.heardChat = [](const std::string& key, const std::string& id) { heardChat(key, id); };
  hooks.landChat = [](const std::string& folder, const std::string& id) {
    (void)landChat(folder, id);
  };
  hooks.mergeChatMeta = [](const std::string& folder, const std::string& id, Reader& body) {
    return mergeChatMeta(folder, id, body);
  };
}

}  // namespace corvane
