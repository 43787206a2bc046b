/*
 * Stores chats as JSON files under a chats folder: one sub-folder per chat id, holding a
 * "chat.json" metadata record and one file per message. Each public entry checks the id with
 * plainId, then opens the folder as a ConfinedDir and reads or writes paths relative to it.
 * mergeChatMeta and landChat do their read-modify-write of "chat.json" under chatMu; the other
 * readers and writeChatMeta do not take it. listChats calls landChat for chats with no "updated",
 * so it must run without holding chatMu.
 */
#include "live/chats.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/os_files.h"
#include "base/strings.h"
#include "base/write_atomic.h"
#include "http/json_out.h"

namespace corvane {

namespace {

using ordered_json = nlohmann::ordered_json;

// Held by mergeChatMeta and landChat from reading "chat.json" to writing it back. std::mutex is
// not recursive, so code holding it must not call either of them.
std::mutex chatMu;  // the chat metadata lock

constexpr std::string_view kMetaFile = "chat.json";
constexpr size_t kTitleChars = 80;

// Accepts exactly one path segment, so `id + "/" + name` stays one level inside the chats folder.
// "c1" passes; "", ".", "..", "a/b" and anything with a NUL byte fail.
bool plainId(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// Wall-clock milliseconds since the epoch, used to stamp "created".
int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Error badMember(const char* name) {
  return Error{Errc::kBadInput, std::string("chat record: \"") + name + "\" has the wrong type"};
}

// Member readers: a missing or null member leaves `out` as it is.
Status readString(const ordered_json& j, const char* name, std::string& out) {
  auto it = j.find(name);
  // Success without touching `out`, so the member keeps its default ("" or 0).
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) return tl::unexpected(badMember(name));
  out = it->get<std::string>();
  return {};
}

// Whole numbers, also when a writer sent them as floating point (1.7e12).
Status readInt(const ordered_json& j, const char* name, int64_t& out) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
    return {};
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    // Only whole values below 9.2e18 are accepted, just under the int64_t limit, so the conversion
    // stays in range. 1.7e12 becomes 1700000000000; 1.5 or 1e19 fails with badMember.
    if (std::trunc(d) == d && std::abs(d) < 9.2e18) {
      out = int64_t(d);
      return {};
    }
  }
  return tl::unexpected(badMember(name));
}

// The regular file `rel` inside `dir` as a JSON value; discarded when unreadable or invalid.
template <typename Json>
Json readJsonFile(const ConfinedDir& dir, const std::string& rel) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO; the S_ISREG check below then
  // rejects it.
  auto f = dir.openFile(rel, O_RDONLY | O_NONBLOCK);
  if (!f) return Json(nlohmann::detail::value_t::discarded);
  auto st = f->stat();
  if (!st || !S_ISREG(st->st_mode)) return Json(nlohmann::detail::value_t::discarded);
  auto text = f->readAll();
  if (!text) return Json(nlohmann::detail::value_t::discarded);
  // With exceptions off, a syntax error yields a discarded value. Callers test is_object(), which
  // is false for it.
  return Json::parse(*text, nullptr, false);
}

template <typename Json>
Status writeJsonFile(const ConfinedDir& dir, const std::string& rel, const Json& j) {
  std::string text = http::jsonText(j);
  StringReader in(text);
  return writeAtomicIn(dir, rel, in, 0644);
}

// The folder name always replaces any "id" stored in the file.
std::optional<chatMeta> readMetaIn(const ConfinedDir& dir, const std::string& id) {
  auto j = readJsonFile<ordered_json>(dir, id + "/" + std::string(kMetaFile));
  auto meta = chatMetaFrom(j);
  if (!meta) return std::nullopt;
  meta->id = id;
  return std::move(*meta);
}

// Only regular ".json" files other than the metadata count. Sorting the names orders messages by
// their zero-padded time prefix. A file that fails to parse or decode is skipped, and a missing
// folder gives an empty list.
std::vector<chatMessage> readMessagesIn(const ConfinedDir& dir, const std::string& id) {
  std::vector<chatMessage> out;
  auto entries = dir.list(id);
  if (!entries) return out;
  std::vector<std::string> names;
  for (const auto& e : *entries)
    if (S_ISREG(e.st.st_mode) && e.name.ends_with(".json") && e.name != kMetaFile)
      names.push_back(e.name);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    auto m = chatMessageFrom(readJsonFile<ordered_json>(dir, id + "/" + name));
    if (m) out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace

// "author" and "text" are always written, even when empty; the other string members only when
// non-empty.
void to_json(ordered_json& j, const chatMessage& m) {
  j = ordered_json::object();
  j["id"] = m.id;
  j["author"] = m.author;
  if (!m.role.empty()) j["role"] = m.role;
  j["text"] = m.text;
  j["ts"] = m.ts;
  if (!m.at.empty()) j["at"] = m.at;
  if (!m.quote.empty()) j["quote"] = m.quote;
}

// The numeric members other than "created" are omitted when zero, and the list members when empty.
void to_json(ordered_json& j, const chatMeta& m) {
  j = ordered_json::object();
  j["id"] = m.id;
  j["state"] = m.state;
  if (!m.author.empty()) j["author"] = m.author;
  if (!m.name.empty()) j["name"] = m.name;
  j["created"] = m.created;
  if (m.updated) j["updated"] = m.updated;
  if (m.at) j["at"] = m.at;
  if (m.span) j["span"] = m.span;
  if (!m.home.empty()) j["home"] = m.home;
  if (!m.members.empty()) j["members"] = m.members;
  if (!m.pins.empty()) j["pins"] = m.pins;
}

Result<chatMessage> chatMessageFrom(const ordered_json& j) {
  if (!j.is_object()) return fail(Errc::kBadInput, "chat message: not a JSON object");
  chatMessage m;
  // Every reader in the braced list runs, left to right, before the loop. The loop then returns
  // the first error in list order and discards the partly filled record.
  for (auto s :
       {readString(j, "id", m.id), readString(j, "author", m.author), readString(j, "role", m.role),
        readString(j, "text", m.text), readInt(j, "ts", m.ts), readString(j, "at", m.at),
        readString(j, "quote", m.quote)})
    if (!s) return tl::unexpected(s.error());
  return m;
}

Result<chatMeta> chatMetaFrom(const ordered_json& j) {
  if (!j.is_object()) return fail(Errc::kBadInput, "chat metadata: not a JSON object");
  chatMeta m;
  for (auto s : {readString(j, "id", m.id), readString(j, "state", m.state),
                 readString(j, "author", m.author), readString(j, "name", m.name),
                 readInt(j, "created", m.created), readInt(j, "updated", m.updated),
                 readInt(j, "at", m.at), readInt(j, "span", m.span), readString(j, "home", m.home)})
    if (!s) return tl::unexpected(s.error());
  // Every element must be a string; one element of another type fails the whole record.
  if (auto it = j.find("members"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return tl::unexpected(badMember("members"));
    for (const auto& v : *it) {
      if (!v.is_string()) return tl::unexpected(badMember("members"));
      m.members.push_back(v.get<std::string>());
    }
  }
  // Each pin is decoded as a full message. One invalid pin makes the whole metadata invalid, which
  // also makes readChatMeta and landChat give none.
  if (auto it = j.find("pins"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return tl::unexpected(badMember("pins"));
    for (const auto& v : *it) {
      auto pin = chatMessageFrom(v);
      if (!pin) return tl::unexpected(pin.error());
      m.pins.push_back(std::move(*pin));
    }
  }
  return m;
}

std::optional<chatMeta> readChatMeta(const std::string& chatsFolder, const std::string& id) {
  if (!plainId(id)) return std::nullopt;
  auto dir = ConfinedDir::open(chatsFolder);
  if (!dir) return std::nullopt;
  return readMetaIn(*dir, id);
}

// Replaces the whole file with the encoded record, so any stored members chatMeta does not hold
// are lost. It does not take chatMu.
Status writeChatMeta(const std::string& chatsFolder, const chatMeta& meta) {
  if (!plainId(meta.id)) return fail(Errc::kBadInput, "not a chat id: " + meta.id);
  auto dir = ConfinedDir::create(chatsFolder);
  if (!dir) return tl::unexpected(dir.error());
  ordered_json j = meta;
  return writeJsonFile(*dir, meta.id + "/" + std::string(kMetaFile), j);
}

std::vector<chatMessage> readChatMessages(const std::string& chatsFolder, const std::string& id) {
  if (!plainId(id)) return {};
  auto dir = ConfinedDir::open(chatsFolder);
  if (!dir) return {};
  return readMessagesIn(*dir, id);
}

// Lead bytes are counted; continuation bytes (10xxxxxx) are skipped. When the 81st lead byte is
// reached (`chars` was 80), the text is cut just before it. 100 'a' gives 80 'a' plus "…". 100
// two-byte "é" cut at byte 160. Exactly 80 characters never hits the cut.
std::string firstWords(std::string_view text) {
  std::string words = join(fields(text), " ");
  // Count code points, not bytes: a title never ends inside a character.
  size_t chars = 0;
  for (size_t i = 0; i < words.size(); i++) {
    if ((static_cast<unsigned char>(words[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kTitleChars) return words.substr(0, i) + "\u2026";
  }
  return words;
}

// The body is parsed before the lock is taken or anything is opened, so a bad body fails with
// kBadInput and leaves the file untouched.
Status mergeChatMeta(const std::string& chatsFolder, const std::string& id, Reader& body) {
  if (!plainId(id)) return fail(Errc::kBadInput, "not a chat id: " + id);
  auto text = readAll(body);
  if (!text) return tl::unexpected(text.error());
  auto update = nlohmann::json::parse(*text, nullptr, false);
  if (update.is_discarded() || !update.is_object())
    return fail(Errc::kBadInput, "chat metadata must be a JSON object");

  // Held across read, merge and write, so two concurrent merges cannot both start from the old
  // file and drop each other's members.
  std::lock_guard lk(chatMu);
  auto dir = ConfinedDir::create(chatsFolder);
  if (!dir) return tl::unexpected(dir.error());
  std::string rel = id + "/" + std::string(kMetaFile);
  // Plain nlohmann::json keeps object keys sorted, which is why the stored file comes out in
  // ascending key order.
  auto merged = readJsonFile<nlohmann::json>(*dir, rel);
  // A missing or unparsable stored file is treated as empty, so the merge overwrites it.
  if (!merged.is_object()) merged = nlohmann::json::object();
  // The creator stays for good once one is recorded.
  std::optional<nlohmann::json> author;
  // Only a non-empty string counts as a recorded creator. An empty or non-string "author" can
  // still be replaced by the body.
  if (auto it = merged.find("author");
      it != merged.end() && it->is_string() && !it->get<std::string>().empty())
    author = *it;
  // A shallow merge: a nested object in the body replaces the stored one whole, and a null in the
  // body is stored as null.
  for (const auto& [k, v] : update.items()) merged[k] = v;
  if (author) merged["author"] = *author;
  // Absent, null or 0 all count as unset. A writer's {"created":5} is kept as 5.
  if (auto it = merged.find("created"); it == merged.end() || it->is_null() || *it == 0)
    merged["created"] = nowMillis();
  // The id comes from the folder name; landChat writes it back.
  merged.erase("id");
  return writeJsonFile(*dir, rel, merged);
}

// The stored object is read as ordered_json, so members keep their order when it is written back.
std::optional<chatMeta> landChat(const std::string& chatsFolder, const std::string& id) {
  if (!plainId(id)) return std::nullopt;
  std::lock_guard lk(chatMu);
  auto dir = ConfinedDir::open(chatsFolder);
  if (!dir) return std::nullopt;
  std::string rel = id + "/" + std::string(kMetaFile);
  // The stored object is updated in place: members this code does not compute (including ones
  // a newer client added) are kept as they are.
  auto stored = readJsonFile<ordered_json>(*dir, rel);
  auto meta = chatMetaFrom(stored);
  if (!meta) return std::nullopt;
  meta->id = id;
  // "updated" starts at "created" and rises to the latest message ts. With created 1000 and
  // messages at 2000 and 3000 it becomes 3000. Pins are rebuilt from scratch, so stale stored pins
  // disappear.
  meta->updated = meta->created;
  meta->pins.clear();
  std::string firstText;
  for (auto& m : readMessagesIn(*dir, id)) {
    meta->updated = std::max(meta->updated, m.ts);
    // The title source is the first "user" message whose text is not blank.
    if (firstText.empty() && m.role == "user" && !trim(m.text).empty()) firstText = m.text;
    if (!m.at.empty()) meta->pins.push_back(std::move(m));
  }
  if (meta->name.empty() && !firstText.empty()) {
    meta->name = firstWords(firstText);
    stored["name"] = meta->name;
  }
  stored["id"] = id;
  // Zero happens only when "created" is unset and no message has a later ts. Removing the member
  // lets the next listChats land the chat again.
  if (meta->updated)
    stored["updated"] = meta->updated;
  else
    stored.erase("updated");
  if (!meta->pins.empty())
    stored["pins"] = meta->pins;
  else
    stored.erase("pins");
  (void)writeJsonFile(*dir, rel, stored);
  return std::move(*meta);
}

// Only sub-directories with plain names count. Ids are sorted first, so the stable sort by
// descending "updated" leaves ties in id order.
std::vector<chatMeta> listChats(const std::string& chatsFolder) {
  std::vector<chatMeta> out;
  auto dir = ConfinedDir::open(chatsFolder);
  if (!dir) return out;
  auto entries = dir->list("");
  if (!entries) return out;
  std::vector<std::string> ids;
  for (const auto& e : *entries)
    if (S_ISDIR(e.st.st_mode) && plainId(e.name)) ids.push_back(e.name);
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    auto meta = readMetaIn(*dir, id);
    if (!meta) continue;
    // landChat opens the folder again and takes chatMu itself. If landing fails, the row as read
    // is kept.
    if (meta->updated == 0) {
      if (auto landed = landChat(chatsFolder, id)) meta = std::move(landed);
    }
    out.push_back(std::move(*meta));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const chatMeta& a, const chatMeta& b) { return a.updated > b.updated; });
  return out;
}

// Every row gets the same home and members.
std::vector<chatMeta> chatsOf(const std::string& chatsFolder, const std::string& home,
                              const std::vector<std::string>& members) {
  auto rows = listChats(chatsFolder);
  for (auto& r : rows) {
    r.home = home;
    r.members = members;
  }
  return rows;
}

}  // namespace corvane
