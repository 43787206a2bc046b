/*
 * Serves a place kept in a folder of this machine: its tree through a plimStore, its chats and
 * event stream, and addresses it cannot answer itself, which go to another place here or to the
 * cloud. Shared metadata under ".plim" is relayed to the place's cloud copy by share. When the
 * cloud cannot be reached, remembered answers chat reads from the local copy, which keepChat
 * updates after each successful relayed chat read, write or delete. localURL builds the address a
 * client opens a place with, and answerOpen sends it as text or with the place's description as
 * JSON.
 */
#include "place/local_place.h"

#include <filesystem>

#include "base/os_files.h"
#include "base/strings.h"
#include "base/write_atomic.h"
#include "git/git.h"
#include "http/json_out.h"
#include "place/answers.h"
#include "place/open_root.h"
#include "place/plim_paths.h"
#include "place/serve_place.h"
#include "place/serving_hooks.h"
#include "place/tree_file.h"
#include "store/chat_paths.h"
#include "store/entry_json.h"
#include "store/hooks.h"
#include "store/place_git.h"
#include "store/place_http.h"
#include "store/plim_store.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// 1 << 20 bytes (1 MiB): the largest request body relayCloud passes on.
constexpr size_t kRelayLimit = 1 << 20;

bool isDir(const std::string& path) {
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isOrUnder(std::string_view path, std::string_view name) {
  // The character after the prefix must be '/': with name ".plim/chats", ".plim/chats/x" matches
  // but ".plim/chatsx" does not.
  return path == name || (path.size() > name.size() && path.substr(0, name.size()) == name &&
                          path[name.size()] == '/');
}

// The owner part of an address: "@owner/name@branch" gives "owner".
std::string ownerOf(std::string_view address) {
  if (!address.empty() && address[0] == '@') address.remove_prefix(1);
  // Without a '/', find gives npos and the whole rest is the owner: "studio" gives "studio".
  return std::string(address.substr(0, address.find('/')));
}

struct Relayed {
  int status = 0;
  std::string requestBody;
  std::string answerBody;
};

// One client request passed to the cloud copy of the place in `root`. Status 0: nothing was
// written (no cloud copy, or it could not be reached) and the caller answers by itself.
Relayed relayCloud(http::ResponseWriter& w, http::Request& r, const std::string& root,
                   const std::string& target) {
  Relayed out;
  auto body = readAll(r.body(), kRelayLimit);
  // A body cut short must not reach the cloud as if it were whole.
  if (!body) {
    out.status = 400;
    answerError(w, 400, "bad request");
    return out;
  }
  out.requestBody = std::move(*body);
  http::HeaderMap headers;
  // Only the client's Accept header travels with the relayed request.
  headers.set("Accept", r.headers.get("Accept"));
  CloudAnswer a = storeHooks().cloudDo(root, r.method, target, out.requestBody, headers);
  // The cloud was not reached, so nothing has been written and the caller can still answer.
  if (a.status == 0) return out;
  out.status = a.status;
  out.answerBody = std::move(a.body);
  // Headers are fixed once writeHeader runs, so the length is set first.
  w.header().set("Content-Length", std::to_string(out.answerBody.size()));
  w.writeHeader(a.status);
  w.write(out.answerBody);
  return out;
}

}  // namespace

bool localPlace::account() const { return servingHooks().houseAt(root_); }

std::unique_ptr<store> localPlace::tree() {
  return std::make_unique<plimStore>(servingHooks().storeFor(root_, key_));
}

std::string localPlace::url(const std::string&) { return localURL(key_); }

bool localPlace::may(const std::string& path, int level) {
  const bool house = account();
  // Chats of a plain place may be used only when the place has a git home, at any level.
  if (!house && isOrUnder(path, ".plim/chats")) return isDir(gitHome(root_));
  if (!house || level <= 2) return true;
  // A write in an account folder: a bare place name creates, removes or renames a place of
  // the account, which only its own users may do.
  if (!path.empty() && path.find('/') == std::string::npos) return servingHooks().mine(root_);
  return true;
}

void localPlace::chats(http::ResponseWriter& w, http::Request&, const std::string& folder) {
  // Chats are listed only at the root of a non-account place that has a git home.
  if (!folder.empty() || account() || !isDir(gitHome(root_))) {
    return answerError(w, 404, "404 page not found");
  }
  const ServingHooks& hooks = servingHooks();
  std::string placeKey = hooks.storeFor(root_, key_)->self("").key;
  auto rows =
      nlohmann::ordered_json::parse(hooks.chatsOf(chatsIn(root_), placeKey), nullptr, false);
  // Text from chatsOf that is not a JSON array becomes an empty list, so "rows" is always an
  // array.
  if (!rows.is_array()) rows = nlohmann::ordered_json::array();
  nlohmann::ordered_json body = {{"rows", std::move(rows)}};
  answerJSON(w, http::jsonText(body));
}

void localPlace::events(http::ResponseWriter& w, http::Request& r, const std::string& session) {
  const ServingHooks& hooks = servingHooks();
  // The bridge is held while the stream is served and released only after serveStream returns.
  auto release = hooks.bridgeAcquire(root_, key_, session);
  std::string user = hooks.meWith(hooks.token(r));
  if (user.empty()) {
    // Without a signed-in user, the owner of the address stands in when that owner is a house
    // here, otherwise "you".
    std::string owner = addressAt(root_).owner;
    if (!owner.empty() && hooks.houseOf(owner)) user = owner;
  }
  if (user.empty()) user = "you";
  hooks.serveStream(w, r, key_, user, "");
  release();
}

void localPlace::file(http::ResponseWriter& w, http::Request& r, const std::string& path,
                      bool folder) {
  auto t = tree();
  treeFile(w, r, *t, path, folder);
}

void localPlace::knock(http::ResponseWriter& w, http::Request& r, const std::string& address,
                       const std::string& rest) {
  const ServingHooks& hooks = servingHooks();
  std::string token = hooks.token(r);
  // Only addresses whose owner is a house here, or which the cloud knows, are handled; any other
  // address gets 404.
  if (hooks.houseOf(ownerOf(address)) || !hooks.cloudAnswer(address, token).empty()) {
    // "/explore" names the cloud's directory, never a folder of this machine.
    if (address != "/explore") {
      if (auto other = placeHere(address, token)) return servePlace(w, r, *other, rest);
    }
    if (std::string answer = hooks.cloudAnswer(address, token); !answer.empty()) {
      // rawPath and target carry the escaped rest while path keeps it unescaped; the query string
      // is kept as is.
      std::string escaped = answer + "/" + http::escapePath(rest);
      r.path = answer + "/" + rest;
      r.rawPath = escaped;
      r.target = r.rawQuery.empty() ? escaped : escaped + "?" + r.rawQuery;
      return hooks.forward(w, r);
    }
  }
  answerError(w, 404, "no such address");
}

bool localPlace::shares(const std::string& path) {
  auto cut = cutPlim(path);
  if (!cut) return false;
  // A prefix before ".plim" is allowed only in an account, and only as a single place name.
  if (!cut->before.empty() && (!account() || cut->before.find('/') != std::string::npos)) {
    return false;
  }
  if (cloudHeld(cut->after)) return true;
  if (underChats(cut->after)) return servingHooks().cloudKept(root_);
  return false;
}

void localPlace::share(http::ResponseWriter& w, http::Request& r, const std::string& path) {
  // A trailing '/' on the raw path marks a folder request and is kept on the relayed target.
  const bool folder = !r.rawPath.empty() && r.rawPath.back() == '/';
  std::string target = http::escapePath(path);
  if (folder) target += '/';
  Relayed got = relayCloud(w, r, root_, target);
  // Only file answers are mirrored locally; folder listings are not kept.
  if (got.status == 0) return remembered(w, r, path, folder);
  if (!folder) keepChat(root_, r.method, path, got.status, got.requestBody, got.answerBody);
}

void localPlace::remembered(http::ResponseWriter& w, http::Request& r, const std::string& path,
                            bool folder) {
  auto cut = cutPlim(path);
  // Only GET and HEAD of chats are answered from the local copy; anything else waits for the
  // cloud.
  if (cut && underChats(cut->after) && (r.method == "GET" || r.method == "HEAD")) {
    if (cut->after == "chats") return chats(w, r, cut->before);
    return file(w, r, path, folder);
  }
  answerError(w, 404, "not on the cloud yet");
}

void keepChat(const std::string& root, const std::string& method, const std::string& path,
              int status, const std::string& requestBody, const std::string& answerBody) {
  auto cut = cutPlim(path);
  if (!cut || !underChats(cut->after) || cut->after == "chats") return;
  // For ".plim/chats/a/b.json", rel is "a/b.json"; a prefix before ".plim" names a place folder
  // inside root.
  std::string rel = cut->after.substr(std::string_view("chats/").size());
  std::string folder = cut->before.empty() ? root : root + "/" + cut->before;
  const bool ok2xx = status >= 200 && status < 300;
  const std::string* bytes = nullptr;
  // A GET 200 keeps the answer and a 2xx PUT keeps the body that was sent; other outcomes leave
  // the local copy as it was, and a failed write is ignored.
  if (method == "GET" && status == 200) bytes = &answerBody;
  if (method == "PUT" && ok2xx) bytes = &requestBody;
  if (bytes) {
    auto dir = ConfinedDir::create(chatsIn(folder), 0755);
    if (!dir) return;
    StringReader in(*bytes);
    (void)writeAtomicIn(*dir, rel, in, 0644);
  } else if (method == "DELETE" && ok2xx) {
    auto dir = ConfinedDir::open(chatsIn(folder));
    if (dir) (void)dir->removeAll(rel);
  }
}

std::string localURL(const std::string& key) {
  std::string base = servingHooks().localBase();
  if (!key.empty() && key[0] == '@') {
    std::string name = http::escapePath(key.substr(1));
    std::string segment;
    // Every '/' of the escaped name becomes "%2F" so the name stays one path segment: "@a/b" gives
    // ".../api/users/a%2Fb/file/me".
    for (char c : name) segment += c == '/' ? std::string("%2F") : std::string(1, c);
    return base + "/api/users/" + segment + "/file/me";
  }
  // Other keys are put into the path unescaped.
  return base + "/api/repo/" + key + "/file/me";
}

void answerOpen(http::ResponseWriter& w, http::Request& r, place& p, const std::string& path) {
  std::string url = p.url(path);
  // A JSON client gets the place's root description with its presence and the URL; any other
  // client gets the URL alone as plain text.
  if (wantsJSON(r)) {
    corvane::self s = p.tree()->self("");
    s.here = servingHooks().hereIn(p.stream());
    nlohmann::ordered_json j = s;
    j["url"] = url;
    return answerJSON(w, http::jsonText(j));
  }
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("Content-Length", std::to_string(url.size()));
  w.writeHeader(200);
  w.write(url);
}

}  // namespace corvane
