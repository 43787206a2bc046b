#include "store/disk_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/os_files.h"
#include "base/write_atomic.h"
#include "git/git.h"
#include "store/chat_paths.h"
#include "store/hooks.h"
#include "store/listing_order.h"
#include "store/place_git.h"

namespace corvane {

namespace {

constexpr std::string_view kChats = ".plim/chats";

// Where a store path lives: the folder it is confined to and the path inside it.
struct Where {
  std::string root;
  std::string rel;  // "" for the root itself
  bool chat = false;
};

Where split(const std::string& placeRoot, const std::string& path) {
  if (path == kChats) return Where{chatsIn(placeRoot), "", true};
  if (path.starts_with(kChats) && path[kChats.size()] == '/')
    return Where{chatsIn(placeRoot), path.substr(kChats.size() + 1), true};
  return Where{placeRoot, path, false};
}

// File-system answers that mean "not there" or "not allowed here" become the shared refusal;
// anything else (a full disk, no permission) is passed on as it is.
Error storeError(const Error& e) {
  if (e.code == Errc::kIO) {
    switch (e.sysErr) {
      case ENOENT:
      case ENOTDIR:
      case EXDEV:  // left the confined root
      case ELOOP:
      case EINVAL:  // the root itself, or a folder into itself
        return errNoSuchPath();
    }
  }
  return e;
}

template <typename T>
Result<T> orRefusal(Result<T> r) {
  if (!r) return tl::unexpected(storeError(r.error()));
  return r;
}

Status orRefusal(Status s) {
  if (!s) return tl::unexpected(storeError(s.error()));
  return s;
}

// `in`: the existing root, confined.
Result<ConfinedDir> in(const Where& w) { return orRefusal(ConfinedDir::open(w.root)); }

// `into`: the root created first (0755). Chats belong to a repository: without a git
// directory there is nowhere to keep them, and making one would turn a plain folder into a
// broken repository.
Result<ConfinedDir> into(const Where& w, const std::string& placeRoot) {
  if (w.chat) {
    std::error_code ec;
    if (!std::filesystem::is_directory(gitHome(placeRoot), ec)) return noSuchPath();
  }
  return orRefusal(ConfinedDir::create(w.root));
}

std::string parentOf(const std::string& rel) {
  size_t slash = rel.find_last_of('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

std::string joinRel(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

int64_t nanosOf(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A chat id names one folder of the chats folder; "." or ".." would name something else.
bool plainChatId(const std::string& id) { return id != "." && id != ".."; }

}  // namespace

Status diskStore::drop(const std::string& path) {
  Where w = split(root_, path);
  if (w.rel.empty()) return noSuchPath();  // never the place (or all chats) as a whole
  auto dir = in(w);
  if (!dir) return tl::unexpected(dir.error());
  if (auto s = orRefusal(dir->removeAll(w.rel)); !s) return s;
  if (w.chat) {
    if (auto c = chatFile(path)) storeHooks().heardChat(key_, c->id);
  } else {
    storeHooks().attend(key_);
  }
  return {};
}

Result<std::string> diskStore::git(const std::vector<std::string>& args) {
  std::vector<std::string> full{"-C", root_};
  full.insert(full.end(), args.begin(), args.end());
  return gitEnv({}, full);
}

Status diskStore::head(const std::string& branch) {
  if (auto s = checkout(root_, branch); !s) return s;
  (void)storeHooks().cloudDo(root_, "PUT", ".plim/branch", branch, http::HeaderMap());
  return {};
}

bool diskStore::isFile(const std::string& path) {
  Where w = split(root_, path);
  auto dir = in(w);
  if (!dir) return false;
  auto st = dir->stat(w.rel, true);
  return st && !S_ISDIR(st->st_mode);
}

namespace {

// The row of the entry `name` of the folder `rel` of `dir`, described by `st` (the entry
// itself); nothing when it is a link that does not lead to something inside the folder. Size
// and id only when `describe`.
std::optional<treeEntry> rowOf(const ConfinedDir& dir, const std::string& rel, std::string name,
                               struct stat st, bool describe) {
  if (S_ISLNK(st.st_mode)) {
    // Show what the link names, resolved inside the root; skip it when that fails.
    auto target = dir.stat(joinRel(rel, name), true);
    if (!target) return std::nullopt;
    st = *target;
  }
  treeEntry row;
  row.name = std::move(name);
  row.dir = S_ISDIR(st.st_mode);
  if (!row.dir && describe) {
    row.size = int64_t(st.st_size);
    row.id = changeStamp(nanosOf(st.st_mtim), row.size);
  }
  return row;
}

std::optional<std::vector<treeEntry>> rowsIn(const std::string& root, const std::string& path,
                                             bool describe) {
  Where w = split(root, path);
  auto dir = in(w);
  if (!dir) return std::nullopt;
  auto entries = dir->list(w.rel, describe);
  if (!entries) return std::nullopt;
  std::vector<treeEntry> rows;
  rows.reserve(entries->size());
  for (auto& e : *entries) {
    if (e.name == ".git") continue;
    if (auto row = rowOf(*dir, w.rel, std::move(e.name), e.st, describe))
      rows.push_back(std::move(*row));
  }
  sortRows(rows);
  return rows;
}

}  // namespace

std::optional<std::vector<treeEntry>> diskStore::list(const std::string& path) {
  return rowsIn(root_, path, true);
}

std::optional<std::vector<treeEntry>> diskStore::kinds(const std::string& path) {
  return rowsIn(root_, path, false);
}

std::optional<treeEntry> diskStore::entry(const std::string& path) {
  Where w = split(root_, path);
  size_t slash = w.rel.rfind('/');
  std::string name = slash == std::string::npos ? w.rel : w.rel.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == ".git") return std::nullopt;
  auto dir = in(w);
  if (!dir) return std::nullopt;
  auto st = dir->stat(w.rel, false);
  if (!st) return std::nullopt;
  return rowOf(*dir, slash == std::string::npos ? "" : w.rel.substr(0, slash), std::move(name), *st,
               true);
}

Status diskStore::mkdir(const std::string& path) {
  Where w = split(root_, path);
  auto dir = into(w, root_);
  if (!dir) return tl::unexpected(dir.error());
  if (auto s = orRefusal(dir->makeDirs(w.rel)); !s) return s;
  storeHooks().attend(key_);
  return {};
}

Status diskStore::put(const std::string& path, Reader& data) {
  Where w = split(root_, path);
  auto dir = into(w, root_);
  if (!dir) return tl::unexpected(dir.error());
  const auto& hooks = storeHooks();
  if (w.chat) {
    auto chat = chatFile(path);
    if (!chat || !plainChatId(chat->id)) return noSuchPath();
    if (chat->rest == "chat.json") {
      if (auto s = orRefusal(hooks.mergeChatMeta(w.root, chat->id, data)); !s) return s;
    } else {
      if (auto s = orRefusal(writeAtomicIn(*dir, w.rel, data, 0644)); !s) return s;
      hooks.landChat(w.root, chat->id);
    }
    hooks.heardChat(key_, chat->id);
    return {};
  }
  if (auto s = orRefusal(writeAtomicIn(*dir, w.rel, data, 0644)); !s) return s;
  hooks.attend(key_);
  return {};
}

std::optional<std::string> diskStore::read(const std::string& path) {
  Where w = split(root_, path);
  auto dir = in(w);
  if (!dir) return std::nullopt;
  // O_NONBLOCK: opening a named pipe must not wait for a writer; only regular files are read.
  auto f = dir->openFile(w.rel, O_RDONLY | O_NONBLOCK);
  if (!f) return std::nullopt;
  auto st = f->stat();
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  auto bytes = f->readAll();
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

corvane::self diskStore::self(const std::string&) {
  PlaceAddress a = addressAt(root_);
  std::string branch = gitSay(root_, {"rev-parse", "--abbrev-ref", "HEAD"});
  corvane::self s;
  s.key = a.owner.empty() ? a.name : a.owner + "/" + a.name;
  if (!a.owner.empty() && !branch.empty()) s.key += "@" + branch;
  s.owner = a.owner;
  s.name = a.name;
  s.disk = root_;
  s.id = gitConf(root_, "corvane", "id");
  s.role = roleOnDisk(root_);
  s.branch = branch;
  s.branches = localBranches(root_, a.owner, a.name);
  s.home = upstreamURL(root_);
  return s;
}

Status diskStore::shift(const std::string& from, const std::string& to) {
  Where src = split(root_, from), dst = split(root_, to);
  if (src.chat != dst.chat) return noSuchPath();
  if (src.rel.empty() || dst.rel.empty()) return noSuchPath();
  // Checked before any folder is made for the destination; the kernel refuses it too, but
  // only after those folders would exist.
  if (dst.rel.starts_with(src.rel + "/")) return noSuchPath();
  auto dir = in(src);
  if (!dir) return tl::unexpected(dir.error());
  if (auto s = dir->stat(src.rel, false); !s) return tl::unexpected(storeError(s.error()));
  if (auto s = orRefusal(dir->makeDirs(parentOf(dst.rel))); !s) return s;
  if (auto s = orRefusal(dir->rename(src.rel, dst.rel)); !s) return s;
  storeHooks().attend(key_);
  return {};
}

}  // namespace corvane
