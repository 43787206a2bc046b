/*
 * Works out the requests for plim's words without touching the environment or the network. The
 * first word chooses the command, with case ignored: name, say and chat write chat JSON files
 * under .plim/chats/, watch asks for the event stream, edit sends a PUT with a Base, and a method
 * name sends that method. Anything else is read as a path to GET. The caller supplies the time and
 * the id source, which keeps the results repeatable.
 */
#include "cli/plim_words.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/strings.h"

namespace corvane::cli {

namespace {

using nlohmann::ordered_json;

// `from` may equal the size, which gives "": "post x" has an empty body. Example:
// {"put","a","hello","world"} from 2 gives "hello world".
std::string joinFrom(const std::vector<std::string>& words, size_t from) {
  return join(std::vector<std::string>(words.begin() + from, words.end()), " ");
}

std::string chatFolder(std::string_view chat) { return ".plim/chats/" + std::string(chat) + "/"; }

// A chat message as the chats expect it: id, author (left to the server), role, text, time,
// and the address it points at when there is one.
std::string messageBody(const std::string& id, const std::string& role, const std::string& text,
                        int64_t ms, const std::string& at) {
  // ordered_json keeps insertion order, so the dump reads id, author, role, text, ts, then at, as
  // the tests expect byte for byte.
  ordered_json m;
  m["id"] = id;
  m["author"] = "";
  m["role"] = role;
  m["text"] = text;
  m["ts"] = ms;
  if (!at.empty()) m["at"] = at;
  // Compact output; invalid UTF-8 in the user's text is replaced instead of making dump throw.
  return m.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

PlimRequest put(std::string path, std::string body) {
  PlimRequest r;
  r.method = "PUT";
  r.path = std::move(path);
  r.body = std::move(body);
  return r;
}

PlimRequest get(std::string path) {
  PlimRequest r;
  r.path = std::move(path);
  return r;
}

bool isMethod(const std::string& upper) {
  for (const char* m : {"GET", "PUT", "POST", "DELETE", "MOVE", "HEAD"}) {
    if (upper == m) return true;
  }
  return false;
}

}  // namespace

std::string messagePath(std::string_view chat, int64_t ms, std::string_view id) {
  char stamp[32];
  // Zero-padding to 13 digits makes the file names sort by time as text, for example 42 gives
  // "0000000000042".
  std::snprintf(stamp, sizeof stamp, "%013lld", static_cast<long long>(ms));
  return chatFolder(chat) + stamp + "-" + std::string(id) + ".json";
}

Result<std::vector<PlimRequest>> plimRequests(const std::vector<std::string>& words,
                                              int64_t startMs,
                                              const std::function<std::string()>& newID) {
  // Words after "." or "/" are ignored; the request reads the place's root.
  if (words.empty() || words[0] == "." || words[0] == "/") return std::vector{get("")};
  const std::string& first = words[0];
  // Three spellings: lower case for command names and usage lines, upper case for the HTTP method,
  // and `first` as typed for a path.
  std::string word = toLower(first);
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t n = words.size();
  auto usage = [&] { return fail(Errc::kBadInput, "plim " + word + " ..."); };

  if (word == "name") {
    if (n < 3) return usage();
    ordered_json meta;
    meta["name"] = joinFrom(words, 2);
    return std::vector{put(chatFolder(words[1]) + "chat.json",
                           meta.dump(-1, ' ', false, ordered_json::error_handler_t::replace))};
  }
  if (word == "say") {
    if (n < 3) return usage();
    // "say c1 hi" has text "hi" and no address; "say c1 p.html look here" points at "p.html" with
    // text "look here".
    std::string at = n >= 4 ? words[2] : "";
    std::string text = n >= 4 ? joinFrom(words, 3) : words[2];
    std::string id = newID();
    return std::vector{
        put(messagePath(words[1], startMs, id), messageBody(id, "assistant", text, startMs, at))};
  }
  if (word == "chat") {
    if (n < 2) return usage();
    // The chat id is drawn before the message id; the tests rely on this order (id1, id2).
    std::string chat = newID(), id = newID();
    ordered_json meta;
    meta["created"] = startMs;
    meta["state"] = "open";
    return std::vector{put(chatFolder(chat) + "chat.json", meta.dump()),
                       put(messagePath(chat, startMs, id),
                           messageBody(id, "user", joinFrom(words, 1), startMs, ""))};
  }
  // Any words after watch are ignored.
  if (word == "watch") {
    PlimRequest r = get("");
    r.watch = true;
    return std::vector{r};
  }
  // An edit with fewer than four words falls through to the final GET: "Edit a.txt abc" reads the
  // path "Edit".
  if (word == "edit" && n >= 4) {
    PlimRequest r = put(words[1], joinFrom(words, 3));
    r.base = words[2];
    return std::vector{r};
  }
  // The words after the path form the body: "move a.txt b/c.txt" sends "b/c.txt" as the MOVE body.
  if (isMethod(upper) && n >= 2) {
    PlimRequest r = get(words[1]);
    r.method = upper;
    r.body = joinFrom(words, 2);
    return std::vector{r};
  }
  // Anything else names a path to read, command words without their arguments included.
  return std::vector{get(first)};
}

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // unsigned char keeps c >> 4 within 0..15 for bytes of 0x80 and above.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-._~!$&'()*+,;=:@[]/").find(static_cast<char>(c)) !=
                     std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Upper-case hex per byte: '#' becomes "%23".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace corvane::cli
